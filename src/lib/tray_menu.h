// What the tray shows, derived from a snapshot: the text beside the icon, the tooltip and the
// menu, and what a click on each item means. Plain values: the desktop side puts them on
// screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "engine/snapshot.h"

namespace lib {

struct TrayItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
  bool operator==(const TrayItem&) const = default;
};

struct TrayView {
  std::optional<std::string> title;  // none: no text beside the icon
  std::string tooltip;
  std::vector<TrayItem> items;
  bool operator==(const TrayView&) const = default;
};

// "Paused", "Away", "Tracking" or "Now: <app>".
std::string status_text(const engine::Snapshot& snapshot);

// Hours and minutes of today's total, "0:00" for nothing (negative totals count as nothing).
std::string today_text(std::int64_t today_ms);

// The whole tray for a snapshot, today's total and the pending update's version.
TrayView tray_view(const engine::Snapshot& snapshot, std::int64_t today_ms,
                   const std::optional<std::string>& pending_version);

// What a click on a menu item asks for.
enum class TrayCommand { open, quit, update, log_in, pause, resume, open_kelvo };

// The command of an item id (compared byte for byte); none for any other id.
std::optional<TrayCommand> tray_command(std::string_view id);

// What a click can do. Called on the main thread after the menu's own signal has returned.
struct TrayHandlers {
  std::function<void()> show_window;
  std::function<void()> quit;            // ends the program with code 0
  std::function<void()> install_update;  // the pending update, on the calling thread
  std::function<void(engine::Action)> start_action;  // on a thread of its own, returns at once
};

// "open" shows the window; "quit" quits; "update" installs; "log-in" shows the window and
// connects; "pause", "resume" and "open-kelvo" start their action. Other ids do nothing.
void handle_tray_click(std::string_view id, const TrayHandlers& handlers);

}  // namespace lib
