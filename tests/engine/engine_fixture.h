// An engine over a temporary data folder, with a host that records what it was told.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/shared.h"
#include "engine/tracker.h"
#include "support/temp_dir.h"

namespace testing_support {

class RecordingHost : public engine::Host {
 public:
  void changed(const engine::Snapshot& snapshot, std::int64_t today_ms) override {
    snapshots.push_back(snapshot);
    totals.push_back(today_ms);
  }
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  void set_launch_at_login(bool enabled) override { login_item.push_back(enabled); }
  void set_beta(bool enabled) override { beta.push_back(enabled); }
  void check_updates() override { ++update_checks; }

  std::vector<engine::Snapshot> snapshots;
  std::vector<std::int64_t> totals;
  std::vector<std::string> opened;
  std::vector<bool> login_item;
  std::vector<bool> beta;
  int update_checks = 0;
};

inline engine::Inner make_inner(const std::filesystem::path& root) {
  engine::Inner inner;
  inner.store.dir = root / "data";
  inner.store.history_dir = inner.store.dir / "history";
  std::filesystem::create_directories(inner.store.history_dir);
  inner.version = "0.1.0";
  return inner;
}

inline void connect(engine::Inner& inner) {
  inner.store.state.connection = engine::Connection{"https://api.example", {"d", "desktop", "n", "c"}, "U"};
  inner.token = "token";
}

inline engine::Observation observation(const std::string& key, std::string title = "t") {
  engine::Observation obs;
  obs.app = "App " + key;
  obs.bundleId = key;
  obs.key = key;
  obs.title = std::move(title);
  return obs;
}

}  // namespace testing_support
