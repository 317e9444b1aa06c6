// The engine's way out to the desktop (engine::Host) and the update flow's (updater::Ui), over
// a narrow Desktop interface that the GTK shell implements and tests record.
//
// The tray shows the newest snapshot: each snapshot carries the sequence number it was
// published with, and one older than the last shown is dropped. The tray is drawn on the main
// thread from the newest view at the moment the drawing runs, so two publications racing from
// different threads cannot leave the older one on screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/shared.h"
#include "lib/tray_menu.h"
#include "updater/flow.h"

namespace lib {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Sends "kelvo:changed" (payload null) to the page.
  virtual void emit_changed() = 0;
  // Runs `task` on the main thread and waits for it (at once on the main thread).
  virtual void on_main(std::function<void()> task) = 0;
  // Puts the view on the tray icon. Main thread only.
  virtual void show_tray(const TrayView& view) = 0;
  // Hands a web address to the system's opener.
  virtual bool open_url(const std::string& url) = 0;
  virtual void set_login_item(bool enabled) = 0;
  // Shows a message dialog and returns at once; `on_answer` (when set) gets the answer.
  virtual void show_dialog(updater::Dialog dialog, std::function<void(bool confirmed)> on_answer) = 0;
};

class AppHost final : public engine::Host {
 public:
  explicit AppHost(std::shared_ptr<Desktop> desktop);

  // The update flow, once it exists (before any thread that could call the host starts).
  void set_flow(std::shared_ptr<updater::Flow> flow);

  void changed(const engine::Snapshot& snapshot, std::int64_t today_ms) override;
  bool open_url(const std::string& url) override;
  void set_launch_at_login(bool enabled) override;
  void set_beta(bool enabled) override;
  void check_updates() override;

  // Redraws the tray from the snapshot unless a newer one has been shown.
  void rebuild_tray(const engine::Snapshot& snapshot, std::int64_t today_ms);

  std::optional<std::string> pending_version() const;

 private:
  std::shared_ptr<Desktop> desktop_;
  std::shared_ptr<updater::Flow> flow_;
  mutable std::mutex mutex_;
  std::uint64_t shown_sequence_ = 0;
  std::optional<TrayView> latest_;
};

// Redraws the tray from a fresh snapshot without touching the changed flag (used when the
// pending update changes and once a minute, since a span that only grows publishes nothing).
void refresh_tray(engine::Shared& shared, AppHost& host, std::int64_t now);

// Closes the open span as of `now` and publishes a change: at exit and before an update is
// installed.
void flush(engine::Shared& shared, std::int64_t now);

// The same flush for a process going down without its display: closes the open span as of now
// and saves, publishes nothing, and gives up when the engine lock is not free within `wait`.
// False when it gave up.
bool flush_unpublished(engine::Shared& shared, std::int64_t now, std::chrono::milliseconds wait);

// The update flow's desktop side.
class UpdateUi final : public updater::Ui {
 public:
  UpdateUi(engine::Shared shared, std::shared_ptr<AppHost> host, std::shared_ptr<Desktop> desktop,
           std::function<std::int64_t()> clock);

  bool beta_enabled() override;
  void flush() override;
  void refresh_tray() override;
  void show_dialog(updater::Dialog dialog, std::function<void(bool confirmed)> on_answer) override;

 private:
  engine::Shared shared_;
  std::shared_ptr<AppHost> host_;
  std::shared_ptr<Desktop> desktop_;
  std::function<std::int64_t()> clock_;
};

}  // namespace lib
