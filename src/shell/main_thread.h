// Running work on the main thread, where every window, web view, tray and dialog call must be
// made.
//
// The main thread is the thread that runs the event loop (shell::App::run). Work handed over
// runs there in the order it was handed over. Once the loop has ended nothing more runs there:
// both calls then return false at once, and a caller still waiting is released with false, so
// no thread can hang on a loop that is gone.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on the main thread and waits until it has run; on the main thread itself it runs
// at once. False when it did not run (the loop has not started or has ended).
bool run_on_main(std::function<void()> task);

// Queues `task` for the main thread and returns at once. False when it will not run.
bool post_to_main(std::function<void()> task);

// True on the thread that runs the event loop.
bool on_main_thread();

// The event loop's side, called by shell::App (and by tests that run a loop of their own):
// `begin_main_loop` on the loop's thread before it runs, `end_main_loop` on that thread once it
// has stopped. Work queued and not yet run at the end is dropped.
void begin_main_loop();
void end_main_loop();

}  // namespace shell
