// A recording stand-in for the desktop side of the update flow, and the log it shares with
// the tests' other stand-ins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/flow.h"

namespace updater_test {

// What happened, in order, from every thread; tests wait on it instead of sleeping.
class Log {
 public:
  void add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    cv_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until an event equals `event` or starts with it; whether one did within 10 s.
  bool wait_for(const std::string& event) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events_) {
        if (e.starts_with(event)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> events_;
};

class FakeUi : public updater::Ui {
 public:
  explicit FakeUi(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  bool beta = false;
  std::weak_ptr<updater::Flow> flow;

  bool beta_enabled() override {
    log_->add("beta read");
    return beta;
  }
  void flush() override { log_->add("flush"); }
  // The tray's update item as a rebuild would show it.
  void refresh_tray() override {
    const auto version = flow.lock()->pending().version();
    log_->add(version ? "tray: Restart to update to " + *version : "tray: no update item");
  }
  void show_dialog(updater::Dialog dialog, std::function<void(bool)> on_answer) override {
    {
      std::lock_guard lock(mutex_);
      dialogs_.push_back({dialog, std::move(on_answer)});
    }
    log_->add("dialog: " + dialog.title);
  }

  std::vector<updater::Dialog> dialogs() const {
    std::lock_guard lock(mutex_);
    std::vector<updater::Dialog> out;
    for (const auto& shown : dialogs_) out.push_back(shown.dialog);
    return out;
  }
  // Answers the dialog shown `index`-th as the user would.
  void answer(std::size_t index, bool confirmed) {
    std::function<void(bool)> on_answer;
    {
      std::lock_guard lock(mutex_);
      on_answer = dialogs_.at(index).on_answer;
    }
    if (on_answer) on_answer(confirmed);
  }

 private:
  struct Shown {
    updater::Dialog dialog;
    std::function<void(bool)> on_answer;
  };
  std::shared_ptr<Log> log_;
  mutable std::mutex mutex_;
  std::vector<Shown> dialogs_;
};

}  // namespace updater_test
