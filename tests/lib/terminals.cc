#include "terminals.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "shell/desktop_session.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lib_test {
namespace {

// A window by its title, as the user finds it (minimised or not).
std::vector<std::string> titled(const std::string& title) { return {"search", "--name", "^" + title + "$"}; }

}  // namespace

bool activate(const std::string& title) {
  auto args = titled(title);
  args.insert(args.end(), {"windowactivate", "--sync", "%1"});
  return shell_test::xdotool(args);
}

bool minimise(const std::string& title) {
  std::vector<std::string> args{"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"};
  args.insert(args.end(), {"windowminimize", "--sync", "%1"});
  return shell_test::xdotool(args);
}

unsigned long active_window() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return ~0ul;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long active = ~0ul;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      count == 1 && format == 32) {
    active = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return active;
}

void stay(std::chrono::milliseconds length) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + length;
  for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
    shell_test::pointer_to(300 + (n % 2) * 40, 300 + (n % 3) * 30);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        5s, until - std::chrono::steady_clock::now()));
  }
}

}  // namespace lib_test
