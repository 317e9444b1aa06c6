// What the page may ask of the native side: the program's four commands, subscribing to and
// unsubscribing from events, and dragging and zooming the window. Everything else is refused.
#pragma once

#include <optional>
#include <string_view>

namespace context {

enum class Command {
  state,
  day,
  blocks,
  act,
  event_listen,            // "plugin:event|listen"
  event_unlisten,          // "plugin:event|unlisten"
  window_start_dragging,   // "plugin:window|start_dragging"
  window_toggle_maximize,  // "plugin:window|internal_toggle_maximize"
};

// Who asks: the label of the calling window and whether the page is the program's own
// (served from the embedded assets, never a remote address).
struct Caller {
  std::string_view window_label;
  bool own_page = false;
};

// The command an invoke may run, or none when it must be refused. The program's own commands
// ("state", "day", "blocks", "act") are allowed to any caller that passed the invoke-key
// check; the shell's commands only to the program's own page in the window "main". Names are
// compared byte for byte.
std::optional<Command> allowed_command(std::string_view name, const Caller& caller);

// The IPC name of a command.
std::string_view command_name(Command command);

// True for the program's own four commands, which the application handles.
bool is_app_command(Command command);

}  // namespace context
