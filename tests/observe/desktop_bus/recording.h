// What a desktop's readings make the program record: the observer's cycles over a real engine
// with a temporary data folder, run by the test itself (one every 100 ms, on the wall clock),
// and the spans and notice that come of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "engine/shared.h"
#include "observe/observer.h"
#include "store/days.h"
#include "support/null_host.h"
#include "support/temp_dir.h"

namespace testing_support {

class Recording {
 public:
  explicit Recording(std::unique_ptr<observe::Readings> readings)
      : shared_(inner(data_), std::make_shared<NullHost>()), readings_(std::move(readings)) {}

  // One observer cycle; the open span and the notice it left are kept.
  void cycle() {
    observe::run_cycle(shared_, *readings_, tabs_, {}, [] { return engine::now_ms(); });
    auto section = shared_.lock();
    if (const auto& open = section->store.state.tracker.open) {
      credited_.emplace_back(open->title.value_or(""), open->endedAt);
    }
    if (section->last_reading && section->last_reading->notice) {
      notices_.push_back(*section->last_reading->notice);
    }
  }

  // Cycles for `length`.
  void run_for(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
      cycle();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Cycles until `done` holds after one, for up to `limit`; whether it came.
  bool until(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      cycle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Every span the engine holds: today's committed ones, the recent one and the open one.
  std::vector<engine::Span> spans() {
    auto section = shared_.lock();
    std::vector<engine::Span> all = section->store.spans_of_day(store::day_key(engine::now_ms()));
    const auto& tracker = section->store.state.tracker;
    if (tracker.recent) all.push_back(*tracker.recent);
    if (tracker.open) all.push_back(*tracker.open);
    return all;
  }
  // The latest moment credited to a window of this title, or 0: the end of a span with it, or
  // of the open span after a cycle that left it with this title (an open span takes the title
  // of the latest window of its application).
  std::int64_t last_end(const std::string& title) {
    std::int64_t end = 0;
    for (const auto& span : spans()) {
      if (span.title == title) end = std::max(end, span.endedAt);
    }
    for (const auto& [seen, at] : credited_) {
      if (seen == title) end = std::max(end, at);
    }
    return end;
  }
  // Whether a cycle since the last call left a notice containing `text`.
  bool noticed(const std::string& text) {
    const bool found = std::any_of(notices_.begin(), notices_.end(), [&](const std::string& n) {
      return n.find(text) != std::string::npos;
    });
    notices_.clear();
    return found;
  }
  std::optional<engine::Span> open() {
    auto section = shared_.lock();
    return section->store.state.tracker.open;
  }
  // The notice the window and the tray show.
  std::optional<std::string> notice() {
    auto section = shared_.lock();
    if (!section->last_reading) return std::nullopt;
    return section->last_reading->notice;
  }

 private:
  struct NoTabs final : observe::TabSource {
    std::optional<observe::AutomationAccess> access_status(const std::string&) override {
      return std::nullopt;
    }
    std::optional<observe::TabAnswer> front_tab(const std::string&,
                                                const std::optional<std::string>&) override {
      return std::nullopt;
    }
  };

  static engine::Inner inner(const TempDir& data) {
    std::filesystem::create_directories(data / "history");
    engine::Inner inner;
    inner.store.dir = data.path();
    inner.store.history_dir = data / "history";
    return inner;
  }

  TempDir data_;
  engine::Shared shared_;
  std::unique_ptr<observe::Readings> readings_;
  NoTabs tabs_;
  std::vector<std::pair<std::string, std::int64_t>> credited_;  // open span after each cycle
  std::vector<std::string> notices_;
};

}  // namespace testing_support
