#include "lib/tray_menu.h"

#include <algorithm>

namespace lib {

std::string status_text(const engine::Snapshot& snapshot) {
  if (snapshot.prefs.paused) return "Paused";
  if (snapshot.readingNotice) return "Not tracking";
  if (snapshot.idle) return "Away";
  if (!snapshot.open) return "Tracking";
  return "Now: " + snapshot.open->app;
}

std::string today_text(std::int64_t today_ms) {
  const std::int64_t t = std::max<std::int64_t>(today_ms, 0);
  const std::int64_t minutes = (t / 60'000) % 60;
  std::string text = std::to_string(t / 3'600'000) + ":";
  if (minutes < 10) text += "0";
  return text + std::to_string(minutes);
}

TrayView tray_view(const engine::Snapshot& snapshot, std::int64_t today_ms,
                   const std::optional<std::string>& pending_version) {
  const std::string status = status_text(snapshot);
  const std::string today = today_text(today_ms);
  const bool paused = snapshot.prefs.paused;

  TrayView view;
  if (!paused) view.title = " " + today;
  view.tooltip = "kelvo \u00b7 " + status;

  auto& items = view.items;
  const TrayItem separator{{}, {}, false, true};
  items.push_back({"now", status, false, false});
  if (snapshot.readingNotice && !paused) items.push_back({"notice", *snapshot.readingNotice, false, false});
  items.push_back({"today", "Today: " + today, false, false});
  items.push_back(separator);
  if (!snapshot.connection) items.push_back({"log-in", "Log in to kelvo\u2026", true, false});
  items.push_back({"open", "Open kelvo Desktop", true, false});
  if (snapshot.connection) items.push_back({"open-kelvo", "Open kelvo in the browser", true, false});
  if (paused) {
    items.push_back({"resume", "Resume tracking", true, false});
  } else {
    items.push_back({"pause", "Pause tracking", true, false});
  }
  items.push_back(separator);
  if (pending_version) {
    items.push_back({"update", "Restart to update to " + *pending_version, true, false});
  }
  items.push_back({"quit", "Quit kelvo", true, false});
  return view;
}

std::optional<TrayCommand> tray_command(std::string_view id) {
  if (id == "open") return TrayCommand::open;
  if (id == "quit") return TrayCommand::quit;
  if (id == "update") return TrayCommand::update;
  if (id == "log-in") return TrayCommand::log_in;
  if (id == "pause") return TrayCommand::pause;
  if (id == "resume") return TrayCommand::resume;
  if (id == "open-kelvo") return TrayCommand::open_kelvo;
  return std::nullopt;
}

void handle_tray_click(std::string_view id, const TrayHandlers& handlers) {
  const auto command = tray_command(id);
  if (!command) return;
  switch (*command) {
    case TrayCommand::open:
      handlers.show_window();
      break;
    case TrayCommand::quit:
      handlers.quit();
      break;
    case TrayCommand::update:
      handlers.install_update();
      break;
    case TrayCommand::log_in:
      handlers.show_window();
      handlers.start_action(engine::action::Connect{});
      break;
    case TrayCommand::pause:
      handlers.start_action(engine::action::SetPaused{true});
      break;
    case TrayCommand::resume:
      handlers.start_action(engine::action::SetPaused{false});
      break;
    case TrayCommand::open_kelvo:
      handlers.start_action(engine::action::OpenKelvo{});
      break;
  }
}

}  // namespace lib
