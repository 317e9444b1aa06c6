// A store over a new, empty data folder.
#pragma once

#include <filesystem>

#include "store/store.h"

namespace testing_support {

// A store whose folders are "data" and "data/history" inside `root`, both created.
inline store::Store store_in(const std::filesystem::path& root) {
  store::Store store;
  store.dir = root / "data";
  store.history_dir = store.dir / "history";
  std::filesystem::create_directories(store.history_dir);
  return store;
}

}  // namespace testing_support
