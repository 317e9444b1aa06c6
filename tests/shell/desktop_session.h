// What a GUI test runs in: a private X display (Xvfb), a private session bus
// (dbus-run-session) and private XDG folders, plus a way to drive a program line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace shell_test {

// Runs this test program again inside its own session bus, unless it already runs in one that
// it started. Call first in main(); it returns only inside the session (or for listing tests).
void enter_private_bus(int argc, char** argv);

// A display and folders for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR (0700) point into a temporary folder, DISPLAY at a fresh Xvfb.
class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  bool ok() const { return xvfb_ > 0; }
  // Ends the X server now, as the end of a session does.
  void end_display();

 private:
  testing_support::TempDir dir_;
  pid_t xvfb_ = -1;
};

// A program with its standard input and output connected to the test; its standard error
// goes to `error_file` when one is given.
class Program {
 public:
  explicit Program(const std::vector<std::string>& argv, const std::filesystem::path& error_file = {});
  ~Program();  // ends the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void send(const std::string& line);
  void signal(int number);  // sends the signal to the program
  pid_t pid() const { return pid_; }

  // The first line not taken yet that starts with `prefix`, waiting for it up to `limit`.
  std::optional<std::string> expect(std::string_view prefix,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));

  // True when an output line so far starts with `prefix` (taken or not).
  bool said(std::string_view prefix) const;

  // The exit status once the program has ended, waiting up to `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Every line so far, for failure messages.
  std::string transcript() const;

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
  std::optional<int> status_;
};

// Sends a window manager's close request (WM_DELETE_WINDOW) to a window.
void request_close(unsigned long xid);

// The minimum size a window announces to window managers (WM_NORMAL_HINTS), and its class.
struct WindowFacts {
  int min_width = 0;
  int min_height = 0;
  std::string res_class;
};
WindowFacts window_facts(unsigned long xid);

// A shown top-level window whose title (WM_NAME) is `title`, such as a dialog's (inside the
// window manager's frame, when one runs).
std::optional<unsigned long> find_window(std::string_view title);

// The window's pixel at (x, y) as 0xRRGGBB, read from the display; none when unreadable.
std::optional<unsigned> pixel(unsigned long xid, int x, int y);

// A hash of every pixel the window shows, and its size; none when unreadable.
std::optional<std::uint64_t> fingerprint(unsigned long xid);

// How many different colours a window shows (counted on a coarse grid).
int colours(unsigned long xid);

// The pointer, as a user moves it (XTest): to a point of the screen, and the primary button.
void pointer_to(int x, int y);
void primary_button(bool down);

// Where the window's top-left corner is on the screen.
std::pair<int, int> window_origin(unsigned long xid);

// Saves a screenshot of the window as PNG (ImageMagick's import); of the whole screen for 0.
bool screenshot(unsigned long xid, const std::filesystem::path& file);

// Whether a window manager runs on the display: it announces itself on the root window, by a
// check window of its own that still exists.
bool window_manager_running();

// The size of what the window manager shows for the window: its frame (the window's ancestor
// just below the root), the window itself when it has none.
std::pair<int, int> frame_size(unsigned long xid);

// Whether the window manager shows the window maximised (_NET_WM_STATE).
bool maximized(unsigned long xid);

// Whether the window manager shows the window as modal for the window it belongs to
// (_NET_WM_STATE_MODAL).
bool modal(unsigned long xid);

// The window a dialog belongs to (WM_TRANSIENT_FOR), 0 for none.
unsigned long transient_for(unsigned long xid);

// One picture of a window as the display showed it, and when it was read.
struct Frame {
  std::chrono::milliseconds at{0};  // since the watch started
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

  // The pixels of a rectangle (clipped to the frame), row by row.
  std::vector<std::uint32_t> region(int x, int y, int w, int h) const;
  // Whether every pixel of the rectangle has this colour.
  bool plain(int x, int y, int w, int h, std::uint32_t colour) const;
  // Saves the frame as PNG (ImageMagick's convert).
  bool save(const std::filesystem::path& file) const;
};

// What the window shows now; none while it is not on screen.
std::optional<Frame> capture(unsigned long xid);

// Reads what a window shows from the display every few milliseconds, as a user's eye would
// see it, from the moment it is made; keeps each picture that differs from the one before.
// The window need not be shown yet: nothing is kept while it is not on screen.
class FrameWatch {
 public:
  explicit FrameWatch(unsigned long xid, std::chrono::milliseconds every = std::chrono::milliseconds(5));
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  // Stops watching; the pictures seen, in order.
  std::vector<Frame> stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// WebKit's web processes among the descendants of `program` (read from /proc), oldest first.
std::vector<pid_t> web_processes(pid_t program);

// Whether a process is stopped (by SIGSTOP, say): state T in /proc.
bool stopped(pid_t pid);

// Runs xdotool with these arguments, as a user's pointer and keyboard; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);

}  // namespace shell_test
