#include "observe/wayland/source_readings.h"

#include <utility>

#include "observe/linux_apps.h"

namespace observe::wayland {

SourceReadings::SourceReadings(Options options) : options_(std::move(options)) {}

std::optional<FrontApp> SourceReadings::front_app() {
  window_seen_ = options_.window && options_.window->available();
  front_.reset();
  if (!window_seen_) return std::nullopt;
  front_ = options_.window->focused();
  if (!front_) return std::nullopt;
  FrontApp app;
  app.pid = front_->pid;
  app.handle = ++front_handle_;
  std::optional<WindowApp> identity = app_for_class(front_->instance, front_->app_id);
  if (!identity && front_->pid) {
    if (auto process = process_name("/proc", *front_->pid)) identity = app_for_process(*process);
  }
  if (identity) {
    app.bundle_id = std::move(identity->id);
    app.name = std::move(identity->name);
  }
  return app;
}

bool SourceReadings::trusted() { return window_seen_; }

bool SourceReadings::mic_in_use() { return alsa_capture_running(options_.asound_root); }

FrontWindow SourceReadings::front_window(const FrontApp& app) {
  FrontWindow window;
  if (front_ && app.handle == front_handle_ && !front_->title.empty()) window.title = front_->title;
  return window;
}

std::vector<std::string> SourceReadings::meeting_apps() {
  if (!window_seen_) return {};
  std::vector<std::string> ids;
  for (const ToplevelWindow& w : options_.window->windows()) {
    if (auto id = app_id_for_class(w.instance, w.app_id)) ids.push_back(std::move(*id));
  }
  return running_meeting_apps(std::move(ids));
}

std::optional<double> SourceReadings::idle_seconds() {
  std::optional<double> idle = options_.idle ? options_.idle->idle_seconds() : std::nullopt;
  idle_known_ = idle.has_value();
  idle_awaited_ = !idle_known_ && options_.idle && options_.idle->awaiting_first_answer();
  return idle;
}

std::optional<std::string> SourceReadings::notice() {
  if (!window_seen_) return options_.window_missing;
  if (!idle_known_ && !idle_awaited_) return options_.idle_missing;
  return std::nullopt;
}

}  // namespace observe::wayland
