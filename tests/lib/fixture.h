// An engine over a real store in a temporary folder, a host that records every call together
// with what state.json held at that moment, and the action context around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/link.h"
#include "api/token_store.h"
#include "base/json.h"
#include "engine/shared.h"
#include "lib/actions.h"
#include "lib/startup.h"
#include "store/days.h"
#include "support/temp_dir.h"

namespace lib_test {

inline constexpr std::int64_t kNow = 1'735'689'600'000 + 12 * 3'600'000;  // 2025-01-01 12:00Z

class RecordingHost : public engine::Host {
 public:
  struct Call {
    std::string what;        // "changed", "open <url>", "login true", "beta false", "check"
    std::string state_file;  // state.json at the moment of the call ("" when absent)
    std::optional<engine::Snapshot> snapshot;
  };

  explicit RecordingHost(std::filesystem::path state_file) : state_file_(std::move(state_file)) {}

  void changed(const engine::Snapshot& snapshot, std::int64_t) override { add("changed", snapshot); }
  bool open_url(const std::string& url) override {
    add("open " + url);
    return true;
  }
  void set_launch_at_login(bool enabled) override {
    add(std::string("login ") + (enabled ? "true" : "false"));
  }
  void set_beta(bool enabled) override { add(std::string("beta ") + (enabled ? "true" : "false")); }
  void check_updates() override { add("check"); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& call : calls()) out.push_back(call.what);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string what, std::optional<engine::Snapshot> snapshot = std::nullopt) {
    std::string state = testing_support::read_text(state_file_);
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(what), std::move(state), std::move(snapshot)});
  }

  std::filesystem::path state_file_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class EngineTest : public testing::Test {
 protected:
  std::filesystem::path app_data() const { return dir_.path() / "app"; }
  std::filesystem::path data() const { return app_data() / "data"; }
  std::filesystem::path history() const { return data() / "history"; }

  // Loads the engine from the files in place, as start-up does; `prepare` may change it first.
  void make_engine(const std::function<void(engine::Inner&)>& prepare = {}) {
    EngineSeed seed;
    seed.app_data = app_data();
    seed.base_url = base_url;
    seed.version = "2.3.0";
    seed.device_name = "kelvo Desktop on test";
    engine::Inner inner = lib::load_engine(seed, clock);
    inner.changed = false;
    if (prepare) prepare(inner);
    host = std::make_shared<RecordingHost>(data() / "state.json");
    engine::Shared shared(std::move(inner), host);
    context.emplace(engine::ActionContext{
        api::Link{shared, tokens, api::client_factory({std::chrono::milliseconds(5'000)}),
                  [this] { return clock; }},
        [this](std::string id, engine::Shared) { browser_requests.push_back(std::move(id)); },
        [this] { ++window_title_requests; }});
  }

  void run(engine::Action action) { engine::run_action(*context, std::move(action)); }

  engine::Shared& shared() { return context->link.engine; }
  engine::Section lock() { return shared().lock(); }

  std::optional<json::Ordered> state_file() const {
    auto text = testing_support::read_text(data() / "state.json");
    if (text.empty()) return std::nullopt;
    auto value = json::parse_strict(text);
    if (!value) return std::nullopt;
    return *value;
  }

  using EngineSeed = lib::EngineSeed;

  testing_support::TempDir dir_;
  std::string base_url = "https://kelvo.example";
  std::int64_t clock = kNow;
  std::shared_ptr<api::FakeTokenStore> tokens = std::make_shared<api::FakeTokenStore>();
  std::shared_ptr<RecordingHost> host;
  std::optional<engine::ActionContext> context;
  std::vector<std::string> browser_requests;
  int window_title_requests = 0;
};

// A span of `app` from `start` to `end`.
inline engine::Span span(const std::string& id, const std::string& bundle, std::int64_t start,
                         std::int64_t end) {
  engine::Span s;
  s.id = id;
  s.subject = bundle;
  s.app = "App " + bundle;
  s.bundleId = bundle;
  s.startedAt = start;
  s.endedAt = end;
  return s;
}

}  // namespace lib_test
