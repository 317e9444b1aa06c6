// The desktop program: start-up, setup and the run loop on the GTK shell.
//
// run() makes the invoke key, configures the shell (one instance per user, the window with the
// page and its commands) and runs the loop; setup then loads the engine from the files of the
// last run, builds the tray, publishes the first snapshot and starts the updater, observer,
// agents and network threads; then the shell creates the window (so tracking does not wait for
// the web view to be built), which is shown unless an argument is exactly "--hidden". Closing the window hides it while a tray
// host shows the icon; without one it quits, so no invisible process is left. At exit the open
// span is closed and saved, and the process ends without running static destructors under the
// worker threads.
#pragma once

#include <functional>
#include <string>

namespace shell {
class App;
}

namespace lib {

// For test and benchmark drivers; each runs on the main thread.
struct RunHooks {
  // At the end of a successful setup: the first snapshot is published and the threads run; the
  // window does not exist yet.
  std::function<void(shell::App& app, const std::string& invoke_key)> after_setup;
  // Once the window exists (hidden), before it is shown and before the loop handles anything.
  std::function<void(shell::App& app, const std::string& invoke_key)> window_ready;
};

// Runs the program; never returns.
[[noreturn]] void run(int argc, char** argv, RunHooks hooks = {});

}  // namespace lib
