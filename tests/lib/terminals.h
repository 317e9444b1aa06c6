// Terminals (xterm) under a window manager (openbox) that a test brings to the front and
// minimises as a user does, with xdotool; windows are found by their title.
#pragma once

#include <chrono>
#include <string>

namespace lib_test {

// Brings the window to the front (minimised or not), once the window manager has done so.
bool activate(const std::string& title);

// Minimises the window once the window manager shows it.
bool minimise(const std::string& title);

// The root window's _NET_ACTIVE_WINDOW: 0 while no window is in front, ~0 when unreadable.
unsigned long active_window();

// The user stays at the computer for `length`: the pointer moves now and then, whatever is in
// front (idle time is input time).
void stay(std::chrono::milliseconds length);

}  // namespace lib_test
