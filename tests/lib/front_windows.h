// Windows of a test's own that take turns in front, as a user switches between applications,
// with titles that change as they go. Runs on a thread and X connection of its own and keeps a
// log of what was in front when. The pointer moves a little at every turn, so the display never
// looks idle.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lib_test {

struct FrontWindow {
  std::string instance;  // WM_CLASS
  std::string klass;
  // The title for the n-th time this window comes to the front (_NET_WM_NAME bytes, which need
  // not be valid UTF-8).
  std::function<std::string(int)> title;
};

struct FrontTurn {
  std::size_t window = 0;  // index into the windows given
  std::string title;
  std::int64_t from_ms = 0;  // wall clock
  std::int64_t until_ms = 0;
};

class FrontWindows {
 public:
  enum class Activation {
    set_root,         // the test sets _NET_ACTIVE_WINDOW itself: no window manager runs
    window_manager,   // asks the running window manager (EWMH) to activate the window
  };

  // Which window comes to the front at a turn (counted from 0), and for how long.
  struct Turn {
    std::size_t window = 0;
    std::chrono::milliseconds length{0};
  };
  using Schedule = std::function<Turn(std::size_t turn)>;

  // Each window in turn, for `period` each.
  static Schedule round_robin(std::size_t windows, std::chrono::milliseconds period) {
    return [=](std::size_t turn) { return Turn{turn % windows, period}; };
  }

  // Starts switching at once.
  FrontWindows(std::string display, std::vector<FrontWindow> windows, Activation activation, Schedule schedule)
      : display_(std::move(display)),
        windows_(std::move(windows)),
        activation_(activation),
        schedule_(std::move(schedule)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
  }
  ~FrontWindows() { stop(); }
  FrontWindows(const FrontWindows&) = delete;
  FrontWindows& operator=(const FrontWindows&) = delete;

  bool ok() {
    std::lock_guard lock(mutex_);
    return ok_;
  }

  // Stops switching; the last turn ends now.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::vector<FrontTurn> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  void run() {
    Display* d = XOpenDisplay(display_.c_str());
    std::vector<Window> made;
    if (d != nullptr) {
      const Window root = DefaultRootWindow(d);
      const long pid = static_cast<long>(::getpid());
      for (const FrontWindow& spec : windows_) {
        const Window w = XCreateSimpleWindow(d, root, 40, 40, 400, 300, 0, 0, 0);
        std::string instance = spec.instance;
        std::string klass = spec.klass;
        XClassHint hint{instance.data(), klass.data()};
        XSetClassHint(d, w, &hint);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(d, w);
        made.push_back(w);
      }
      XSync(d, False);
    }
    {
      std::lock_guard lock(mutex_);
      ok_ = d != nullptr;
      ready_ = true;
    }
    started_.notify_all();
    if (d == nullptr) return;

    std::vector<int> shown(windows_.size(), 0);
    for (std::size_t turn = 0; !stopping_; ++turn) {
      const Turn next = schedule_(turn);
      const std::size_t index = next.window % windows_.size();
      const std::string title = windows_[index].title(shown[index]++);
      set_title(d, made[index], title);
      activate(d, made[index]);
      XTestFakeRelativeMotionEvent(d, turn % 2 == 0 ? 1 : -1, 0, CurrentTime);
      XSync(d, False);
      const std::int64_t now = now_ms();
      {
        std::lock_guard lock(mutex_);
        if (!log_.empty()) log_.back().until_ms = now;
        log_.push_back({index, title, now, now});
      }
      const auto until = std::chrono::steady_clock::now() + next.length;
      while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (!log_.empty()) log_.back().until_ms = now_ms();
    }
    XCloseDisplay(d);
  }

  static void set_title(Display* d, Window w, const std::string& bytes) {
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  void activate(Display* d, Window w) {
    const Window root = DefaultRootWindow(d);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    if (activation_ == Activation::set_root) {
      // As an EWMH window manager does, which also lists the property as supported and shows
      // that it runs by a check window that names itself.
      if (check_ == 0) {
        check_ = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const long value = static_cast<long>(check_);
        for (const Window on : {check_, root}) {
          XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        }
      }
      const long supported = static_cast<long>(active);
      XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&supported), 1);
      const long value = static_cast<long>(w);
      XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    } else {
      // As a pager asks (source 2): window managers honour it without focus-stealing checks.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = active;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync(d, False);
  }

  std::string display_;
  std::vector<FrontWindow> windows_;
  Activation activation_;
  Schedule schedule_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable started_;
  bool ready_ = false;
  bool ok_ = false;
  std::vector<FrontTurn> log_;
  Window check_ = 0;  // the pretended window manager's check window, with set_root
};

}  // namespace lib_test
