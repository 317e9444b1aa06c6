// The day cache: the spans of each local day read or written so far, in their stored order,
// with the day's applications kept beside them (each under the name of its last span that day).
// The applications of a month are then listed from a few dozen entries a day instead of every
// span. All changes go through this class, so that the spans and their applications never
// disagree.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/records.h"

namespace store {

struct DayApp {
  std::string bundleId;
  std::string app;  // the name of the last span of this application in the day's order
  bool operator==(const DayApp&) const = default;
};

struct Day {
  std::vector<engine::Span> spans;
  std::vector<DayApp> apps;  // one per bundleId, in byte order of bundleId
};

// The applications of a day's spans, computed from scratch.
std::vector<DayApp> day_apps(const std::vector<engine::Span>& spans);

class DayCache {
 public:
  using Days = std::map<std::string, Day>;

  // The cached day, or null.
  const Day* find(const std::string& key) const;
  bool contains(const std::string& key) const { return days_.contains(key); }

  // Enters a day with its spans in stored order, replacing what was cached for it.
  const Day& put_day(const std::string& key, std::vector<engine::Span> spans);

  // Stores a span in a day (entered empty when not cached): a span with the same id is
  // replaced, and the list is sorted by start, stable.
  void put_span(const std::string& key, engine::Span span);

  // Takes the span with this id out of a cached day; false when it holds none.
  bool erase_span(const std::string& key, const std::string& id);

  // Drops every day whose key `drop` accepts.
  template <typename Pred>
  void erase_if(Pred drop) {
    std::erase_if(days_, [&](const auto& entry) { return drop(entry.first); });
  }
  void clear() { days_.clear(); }
  std::size_t size() const { return days_.size(); }

  Days::const_iterator begin() const { return days_.begin(); }
  Days::const_iterator end() const { return days_.end(); }

 private:
  Days days_;
};

}  // namespace store
