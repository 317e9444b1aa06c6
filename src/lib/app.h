// The desktop program: start-up, setup and the run loop on the GTK shell.
//
// run() makes the invoke key, configures the shell (one instance per user, the window with the
// page and its commands) and runs the loop; setup then loads the engine from the files of the
// last run, builds the tray, starts the updater, observer, agents and network threads and shows
// the window unless an argument is exactly "--hidden". Closing the window hides it while a tray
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

struct RunHooks {
  // Runs on the main thread right after a successful setup. For test and benchmark drivers.
  std::function<void(shell::App& app, const std::string& invoke_key)> after_setup;
};

// Runs the program; never returns.
[[noreturn]] void run(int argc, char** argv, RunHooks hooks = {});

}  // namespace lib
