// Puts spans into the day cache as if they had been read from a day file in that order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace testing_support {

inline void append_to_day(store::Store& store, const std::string& key, engine::Span span) {
  std::vector<engine::Span> spans = store.day(key);
  spans.push_back(std::move(span));
  store.days.put_day(key, std::move(spans));
}

}  // namespace testing_support
