// A private Xvfb server for one test, on a display number it picks itself (-displayfd), and a
// small client that makes windows the way applications and a window manager would.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd watch{fds[0], POLLIN, 0};
    while (poll(&watch, 1, 20000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Windows with the properties applications set, and the root properties a window manager sets.
class Desktop {
 public:
  explicit Desktop(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_) root_ = DefaultRootWindow(d_);
  }
  ~Desktop() {
    if (d_) XCloseDisplay(d_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  Display* display() const { return d_; }

  struct Spec {
    std::string instance;                    // with `klass`: no WM_CLASS when both are empty
    std::string klass;
    std::optional<std::string> net_wm_name;  // UTF8_STRING bytes
    std::optional<std::string> wm_name;      // STRING (Latin-1) bytes
    std::optional<unsigned long> pid;
    std::optional<std::string> client_machine = {};  // WM_CLIENT_MACHINE
    std::optional<Window> transient_for = {};        // WM_TRANSIENT_FOR: a dialog of that window
  };

  Window window(const Spec& spec) {
    Window w = XCreateSimpleWindow(d_, root_, 0, 0, 100, 100, 0, 0, 0);
    std::string instance = spec.instance;
    std::string klass = spec.klass;
    if (!instance.empty() || !klass.empty()) {
      XClassHint hint{instance.data(), klass.data()};
      XSetClassHint(d_, w, &hint);
    }
    if (spec.client_machine) set_bytes(w, XA_WM_CLIENT_MACHINE, XA_STRING, *spec.client_machine);
    if (spec.net_wm_name) {
      set_bytes(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *spec.net_wm_name);
    }
    if (spec.wm_name) set_bytes(w, XA_WM_NAME, XA_STRING, *spec.wm_name);
    if (spec.pid) {
      long value = static_cast<long>(*spec.pid);
      XChangeProperty(d_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    }
    if (spec.transient_for) XSetTransientForHint(d_, w, *spec.transient_for);
    XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }

  // As a window manager that speaks EWMH: it names the active window, lists in _NET_SUPPORTED
  // that it does, and shows that it runs by a check window of its own (_NET_SUPPORTING_WM_CHECK
  // on the root and on that window name it), which lives as long as this connection.
  void set_active(Window w) {
    long supported[] = {static_cast<long>(atom("_NET_ACTIVE_WINDOW")),
                        static_cast<long>(atom("_NET_CLIENT_LIST"))};
    XChangeProperty(d_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 2);
    if (check_ == 0) {
      check_ = XCreateSimpleWindow(d_, root_, -10, -10, 1, 1, 0, 0, 0);
      set_check(check_, check_);
      set_check(root_, check_);
    }
    long value = static_cast<long>(w);
    XChangeProperty(d_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d_, False);
  }

  // The window manager's check window: 0 before set_active.
  Window check_window() const { return check_; }

  // _NET_SUPPORTING_WM_CHECK on `w`: names `check`, or is removed for 0.
  void set_check(Window w, Window check) {
    if (check == 0) {
      XDeleteProperty(d_, w, atom("_NET_SUPPORTING_WM_CHECK"));
    } else {
      long value = static_cast<long>(check);
      XChangeProperty(d_, w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    }
    XSync(d_, False);
  }

  // As a window manager that was killed: its check window goes, the root properties stay.
  void end_manager() {
    if (check_ == 0) return;
    destroy(check_);
    check_ = 0;
  }

  // WM_TRANSIENT_FOR: `w` is a dialog of `owner`.
  void set_transient(Window w, Window owner) {
    XSetTransientForHint(d_, w, owner);
    XSync(d_, False);
  }

  // A window inside `parent`, as toolkits make them; none of the properties of an application's
  // window.
  Window child(Window parent) {
    const Window w = XCreateSimpleWindow(d_, parent, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }

  // As a window manager without EWMH manages a client: in a frame of its own, with WM_STATE.
  void manage(Window client, Window frame) {
    XReparentWindow(d_, client, frame, 0, 0);
    long state[] = {1, 0};  // NormalState, no icon window
    XChangeProperty(d_, client, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(d_, False);
  }

  // The keyboard focus: a window, or PointerRoot or None.
  void focus(Window w) {
    XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
  }

  Window root() const { return root_; }

  // The top-level window whose WM_CLASS instance is `instance` (of another client, such as a
  // real xterm), once the server shows it: a window is made and named before it is mapped, and
  // a window manager maps it later still, while the focus can only be given to a shown window.
  // Looked for among the root's children and two levels below (in a window manager's frames).
  std::optional<Window> shown_window(const std::string& instance,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Windows come and go while they are looked at: an error about one that went is no fault.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<Window> found;
    while (!(found = shown_below(root_, instance, 3)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XSync(d_, False);
    XSetErrorHandler(previous);
    return found;
  }

  void set_clients(const std::vector<Window>& windows) {
    std::vector<long> values(windows.begin(), windows.end());
    XChangeProperty(d_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(d_, False);
  }

  void destroy(Window w) {
    XDestroyWindow(d_, w);
    XSync(d_, False);
  }

  void set_title(Window w, const std::string& utf8) {
    set_bytes(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), utf8);
    XSync(d_, False);
  }

  // Any 8-bit property by the names of the property and of its type; an empty type name deletes
  // the property.
  void set_text(Window w, const char* property, const std::string& type, const std::string& bytes) {
    if (type.empty()) {
      XDeleteProperty(d_, w, atom(property));
    } else {
      set_bytes(w, atom(property), atom(type.c_str()), bytes);
    }
    XSync(d_, False);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void set_bytes(Window w, Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(d_, w, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  std::optional<Window> shown_below(Window parent, const std::string& instance, int depth) {
    Window root = 0;
    Window above = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d_, parent, &root, &above, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(d_, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      XClassHint hint{};
      if (XGetClassHint(d_, children[i], &hint) != 0) {
        if (hint.res_name != nullptr && instance == hint.res_name) found = children[i];
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
      if (!found && depth > 1) found = shown_below(children[i], instance, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* d_ = nullptr;
  Window root_ = 0;
  Window check_ = 0;
};

}  // namespace testing_support
