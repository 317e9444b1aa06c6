// Native message dialogs: the title in the window's title bar, the message inside, and buttons.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

class Window;

struct MessageDialog {
  enum class Kind { info, warning, error };
  Kind kind = Kind::info;
  std::string title;
  std::string message;
  std::string confirm = "OK";         // the confirming button
  std::optional<std::string> cancel;  // a second, cancelling button
  // The dialog is no wider than this window. While the window is shown the dialog belongs to
  // it (transient and modal: centred over it, kept with it, not above everything); when the
  // window is hidden the dialog is hidden with it, unanswered, and comes back with it.
  // Otherwise, or without one, the dialog is kept above other windows so that it is seen.
  Window* parent = nullptr;

  bool operator==(const MessageDialog&) const = default;
};

// Shows the dialog on the main thread and returns at once (from any thread). When the user
// answers, `on_answer` runs on the main thread with true for the confirming button and false
// for the other one or a closed dialog. False when the loop has ended (nothing is shown).
//
// One dialog at a time: a request while a dialog is up brings that one forward. A request
// equal to one shown or waiting shares it (its answer reaches every caller); another waits its
// turn and is shown once the dialogs before it are answered.
bool show_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer = {});

}  // namespace shell
