#include "context/permissions.h"

#include <array>
#include <utility>

namespace context {
namespace {

constexpr std::array<std::pair<std::string_view, Command>, 8> kCommands{{
    {"state", Command::state},
    {"day", Command::day},
    {"blocks", Command::blocks},
    {"act", Command::act},
    {"plugin:event|listen", Command::event_listen},
    {"plugin:event|unlisten", Command::event_unlisten},
    {"plugin:window|start_dragging", Command::window_start_dragging},
    {"plugin:window|internal_toggle_maximize", Command::window_toggle_maximize},
}};

constexpr std::string_view kGrantedWindow = "main";

}  // namespace

std::optional<Command> allowed_command(std::string_view name, const Caller& caller) {
  for (const auto& [command_text, command] : kCommands) {
    if (command_text != name) continue;
    if (is_app_command(command)) return command;
    if (caller.own_page && caller.window_label == kGrantedWindow) return command;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  for (const auto& [command_text, entry] : kCommands) {
    if (entry == command) return command_text;
  }
  return {};
}

bool is_app_command(Command command) {
  switch (command) {
    case Command::state:
    case Command::day:
    case Command::blocks:
    case Command::act:
      return true;
    default:
      return false;
  }
}

}  // namespace context
