// The application: one event loop on the main thread, one running instance per user, and the
// window created at start-up.
//
// A second launch does not start a second program: it asks the running one to activate
// (which calls on_second_launch there) and ends; its arguments are not passed on. Besides the
// session bus's uniqueness a per-user lock file guards against a second instance that cannot
// reach the first over the bus. Setup runs first, then the window is created hidden: what setup
// starts (tracking, the tray) does not wait for the web view to be built. SIGTERM, SIGINT and
// SIGHUP end the running instance's loop as quit(0) does.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/config.h"
#include "shell/window.h"

namespace shell {

class App;

struct AppOptions {
  std::string application_id = std::string(context::config().identifier);
  // The X11 window class and program name ("kelvo-desktop"), which the observers recognise.
  std::string program_class = std::string(context::config().package.package_name);
  // The window created (hidden) at start-up, when set.
  std::optional<WindowOptions> main_window;
  // Runs once on the main thread in the running instance before anything else is handled and
  // before the window is created (window() gives null). An error stops start-up ("Failed to
  // setup app: " and the text) and no window is created.
  std::function<std::expected<void, std::string>(App&)> setup;
  // Runs once on the main thread right after setup, when the window exists (hidden), before
  // anything else is handled.
  std::function<void(App&)> window_ready;
  // Runs on the main thread when the program is launched again.
  std::function<void(App&)> on_second_launch;
  // One line the running instance leaves for later launches (kept in its instance lock file).
  std::string instance_note;
  // Runs in a launch that handed its start over to the running instance, just before it ends,
  // with that instance's note (none when it could not be read).
  std::function<void(const std::optional<std::string>& running_note)> on_handed_over;
  // Runs on the main thread when the loop is ending (not after a failed setup). Work handed to
  // the main thread by other threads from then on does not run (shell/main_thread.h).
  std::function<void(App&)> on_exit;
  // Runs when the connection to the display is lost (the X server or the Wayland compositor
  // ended, as at logout, or the compositor broke the connection), just before the process ends
  // with status 1; on_exit does not run then. On X11 inside the toolkit's error handling, on
  // whatever thread noticed the loss; on Wayland on the main thread, before the toolkit sees the
  // loss. It must not touch the toolkit.
  std::function<void()> on_display_lost;
};

class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the program on the calling thread, which becomes the main thread, and returns the
  // exit status once the loop has ended: the code given to quit(), 0 when this launch handed
  // over to a running instance, 1 when start-up failed. `argv` is only used for the program
  // name; the caller reads its own arguments. Worker threads may still run afterwards: end the
  // process without static destructors (std::_Exit after flushing output).
  int run(int argc, char** argv);

  // Ends the loop. From any thread.
  void quit(int code = 0);

  // The window with that label, or null before it is created. From any thread. The window lives
  // until the process ends.
  Window* window(std::string_view label) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
