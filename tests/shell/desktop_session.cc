#include "desktop_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace shell_test {
namespace {

constexpr const char* kInSessionMarker = "KELVO_TEST_PRIVATE_BUS";

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Ends a child we started: a polite signal, then a firm one.
void end_child(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

void enter_private_bus(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return;
  }
  if (std::getenv(kInSessionMarker) != nullptr) return;
  setenv(kInSessionMarker, "1", 1);
  std::vector<std::string> args{"dbus-run-session", "--"};
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> exec_args = c_argv(args);
  ::execvp("dbus-run-session", exec_args.data());
  std::fprintf(stderr, "cannot run dbus-run-session: %s\n", std::strerror(errno));
  std::exit(1);
}

Desktop::Desktop() {
  const auto& root = dir_.path();
  for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(root / sub);
  }
  ::chmod((root / "runtime").c_str(), 0700);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("GIO_USE_VFS", "local", 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in the private session
  // An X11 session on the display below, whatever session runs the tests.
  setenv("XDG_SESSION_TYPE", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");

  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string display_fd = std::to_string(fds[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    // Its own messages (a fatal error, say) are kept with the test's folders.
    const int log = ::open((root / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log >= 0 ? log : null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", display_fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  // Xvfb writes its display number, then a line feed, once it accepts connections.
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  while (::poll(&wait, 1, 15000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    end_child(pid);
    return;
  }
  xvfb_ = pid;
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

Desktop::~Desktop() { end_child(xvfb_); }

void Desktop::end_display() {
  end_child(xvfb_);
  xvfb_ = -1;
}

Program::Program(const std::vector<std::string>& argv, const std::filesystem::path& error_file) {
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
  std::vector<char*> args = c_argv(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    if (!error_file.empty()) {
      const int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err >= 0) ::dup2(err, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  pid_ = pid;
  in_ = to_child[1];
  out_ = from_child[0];
  ::signal(SIGPIPE, SIG_IGN);
}

Program::~Program() {
  if (in_ >= 0) ::close(in_);
  if (!status_) end_child(pid_);
  if (out_ >= 0) ::close(out_);
}

void Program::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

void Program::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool Program::read_some(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || out_ < 0) return false;
  pollfd wait{out_, POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  std::size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    lines_.push_back(pending_.substr(0, end));
    taken_.push_back(false);
    pending_.erase(0, end + 1);
  }
  return true;
}

std::optional<std::string> Program::expect(std::string_view prefix,
                                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t checked = 0;
  while (true) {
    for (; checked < lines_.size(); ++checked) {
      if (!taken_[checked] && lines_[checked].starts_with(prefix)) {
        taken_[checked] = true;
        return lines_[checked];
      }
    }
    if (!read_some(deadline)) return std::nullopt;
  }
}

bool Program::said(std::string_view prefix) const {
  for (const std::string& line : lines_) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Keep reading, so a chatty program never blocks on a full pipe.
    if (!read_some(std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return std::nullopt;
}

std::string Program::transcript() const {
  std::string text;
  for (const std::string& line : lines_) text += "  | " + line + "\n";
  return text;
}

namespace {

// The program's windows come and go while a test looks at them: a request about a window
// that has just gone answers BadWindow, which the helpers take as "not there" from the call's
// result. Xlib's default handler would end the test process instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayHandle {
  DisplayHandle() {
    XSetErrorHandler(ignore_x_error);
    display = XOpenDisplay(nullptr);
  }
  Display* display = nullptr;
  ~DisplayHandle() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

}  // namespace

void request_close(unsigned long xid) {
  DisplayHandle x;
  if (x.display == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display, xid, False, NoEventMask, &event);
  XFlush(x.display);
}

WindowFacts window_facts(unsigned long xid) {
  WindowFacts facts;
  DisplayHandle x;
  if (x.display == nullptr) return facts;
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  if (XGetWMNormalHints(x.display, xid, hints, &supplied) != 0 && (hints->flags & PMinSize) != 0) {
    facts.min_width = hints->min_width;
    facts.min_height = hints->min_height;
  }
  XFree(hints);
  XClassHint hint{};
  if (XGetClassHint(x.display, xid, &hint) != 0) {
    if (hint.res_class != nullptr) facts.res_class = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return facts;
}

namespace {

// The shown window below `parent` (itself included) whose title is `title`: a window manager
// keeps each window it manages inside a frame of its own.
std::optional<unsigned long> find_below(Display* display, Window parent, std::string_view title, int depth) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    if (same) return parent;
  }
  if (depth == 0) return std::nullopt;
  Window root = 0;
  Window above = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &above, &children, &count) == 0) return std::nullopt;
  std::optional<unsigned long> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    found = find_below(display, children[i], title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::optional<unsigned long> find_window(std::string_view title) {
  DisplayHandle x;
  if (x.display == nullptr) return std::nullopt;
  return find_below(x.display, DefaultRootWindow(x.display), title, 3);
}

namespace {

template <typename F>
bool with_image(unsigned long xid, F use) {
  DisplayHandle x;
  if (x.display == nullptr) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x.display, xid, &attributes) == 0) return false;
  XImage* image = XGetImage(x.display, xid, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  use(image, attributes.width, attributes.height);
  XDestroyImage(image);
  return true;
}

}  // namespace

std::optional<unsigned> pixel(unsigned long xid, int x, int y) {
  std::optional<unsigned> value;
  with_image(xid, [&](XImage* image, int width, int height) {
    if (x < width && y < height) {
      value = static_cast<unsigned>(XGetPixel(image, x, y) & 0xFFFFFFul);
    }
  });
  return value;
}

std::optional<std::uint64_t> fingerprint(unsigned long xid) {
  std::optional<std::uint64_t> hash;
  with_image(xid, [&](XImage* image, int width, int height) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over every pixel
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        h = (h ^ (XGetPixel(image, x, y) & 0xFFFFFFul)) * 1099511628211ull;
      }
    }
    hash = h ^ (static_cast<std::uint64_t>(width) << 32) ^ static_cast<std::uint64_t>(height);
  });
  return hash;
}

int colours(unsigned long xid) {
  std::set<unsigned long> seen;
  with_image(xid, [&](XImage* image, int width, int height) {
    for (int y = 0; y < height; y += 3) {
      for (int x = 0; x < width; x += 3) seen.insert(XGetPixel(image, x, y) & 0xFFFFFFul);
    }
  });
  return static_cast<int>(seen.size());
}

void pointer_to(int x, int y) {
  DisplayHandle x11;
  if (x11.display == nullptr) return;
  XTestFakeMotionEvent(x11.display, -1, x, y, CurrentTime);
  XFlush(x11.display);
}

void primary_button(bool down) {
  DisplayHandle x11;
  if (x11.display == nullptr) return;
  XTestFakeButtonEvent(x11.display, 1, down ? True : False, CurrentTime);
  XFlush(x11.display);
}

std::pair<int, int> window_origin(unsigned long xid) {
  DisplayHandle x11;
  if (x11.display == nullptr) return {0, 0};
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(x11.display, xid, DefaultRootWindow(x11.display), 0, 0, &x, &y, &child);
  return {x, y};
}

bool screenshot(unsigned long xid, const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  char id[32];
  if (xid == 0) {
    std::snprintf(id, sizeof id, "root");
  } else {
    std::snprintf(id, sizeof id, "0x%lx", xid);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("import", "import", "-window", id, file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(file);
}

namespace {

// The window that `w`'s _NET_SUPPORTING_WM_CHECK names; 0 for none (or a window that is gone).
Window check_window(Display* display, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window named = 0;
  if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      count == 1 && format == 32) {
    named = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  }
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace

bool window_manager_running() {
  DisplayHandle x;
  if (x.display == nullptr) return false;
  // As EWMH has it: the root names a check window that exists and names itself. A manager that
  // was killed leaves the root's property behind.
  const Window check = check_window(x.display, DefaultRootWindow(x.display));
  return check != 0 && check_window(x.display, check) == check;
}

std::pair<int, int> frame_size(unsigned long xid) {
  DisplayHandle x;
  if (x.display == nullptr) return {0, 0};
  Window current = xid;
  while (true) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x.display, current, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    current = parent;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x.display, current, &attributes) == 0) return {0, 0};
  return {attributes.width, attributes.height};
}

namespace {

// Whether the window's _NET_WM_STATE holds every one of these states.
bool in_states(unsigned long xid, std::initializer_list<const char*> names) {
  DisplayHandle x;
  if (x.display == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> held;
  if (XGetWindowProperty(x.display, xid, XInternAtom(x.display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    held.assign(atoms, atoms + count);
  }
  if (data != nullptr) XFree(data);
  return std::all_of(names.begin(), names.end(), [&](const char* name) {
    return std::find(held.begin(), held.end(), XInternAtom(x.display, name, False)) != held.end();
  });
}

}  // namespace

bool maximized(unsigned long xid) {
  return in_states(xid, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
}

bool modal(unsigned long xid) { return in_states(xid, {"_NET_WM_STATE_MODAL"}); }

unsigned long transient_for(unsigned long xid) {
  DisplayHandle x;
  if (x.display == nullptr) return 0;
  Window owner = 0;
  if (XGetTransientForHint(x.display, xid, &owner) == 0) return 0;
  return owner;
}

std::vector<std::uint32_t> Frame::region(int x, int y, int w, int h) const {
  std::vector<std::uint32_t> out;
  for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
    for (int col = std::max(x, 0); col < std::min(x + w, width); ++col) {
      out.push_back(pixels[static_cast<std::size_t>(row * width + col)]);
    }
  }
  return out;
}

bool Frame::plain(int x, int y, int w, int h, std::uint32_t colour) const {
  const std::vector<std::uint32_t> pixels_there = region(x, y, w, h);
  return std::all_of(pixels_there.begin(), pixels_there.end(), [&](std::uint32_t p) { return p == colour; });
}

bool Frame::save(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path raw = file.string() + ".ppm";
  {
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (const std::uint32_t p : pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("convert", "convert", raw.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove(raw);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

std::optional<Frame> read_frame(Display* display, unsigned long xid) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, xid, &attributes) == 0 || attributes.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(display, xid, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Frame frame;
  frame.width = attributes.width;
  frame.height = attributes.height;
  frame.pixels.reserve(static_cast<std::size_t>(frame.width * frame.height));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      frame.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFul));
    }
  }
  XDestroyImage(image);
  return frame;
}

}  // namespace

std::optional<Frame> capture(unsigned long xid) {
  DisplayHandle x;
  if (x.display == nullptr) return std::nullopt;
  return read_frame(x.display, xid);
}

struct FrameWatch::State {
  std::atomic<bool> stop{false};
  std::vector<Frame> frames;
  std::thread reader;
};

FrameWatch::FrameWatch(unsigned long xid, std::chrono::milliseconds every) : state_(std::make_unique<State>()) {
  state_->reader = std::thread([state = state_.get(), xid, every] {
    DisplayHandle x;
    if (x.display == nullptr) return;
    const auto start = std::chrono::steady_clock::now();
    while (!state->stop) {
      if (std::optional<Frame> frame = read_frame(x.display, xid)) {
        frame->at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (state->frames.empty() || state->frames.back().pixels != frame->pixels) {
          state->frames.push_back(std::move(*frame));
        }
      }
      std::this_thread::sleep_for(every);
    }
  });
}

FrameWatch::~FrameWatch() { stop(); }

std::vector<Frame> FrameWatch::stop() {
  state_->stop = true;
  if (state_->reader.joinable()) state_->reader.join();
  return std::move(state_->frames);
}

namespace {

// A process's name, state, parent and start time, from /proc/<pid>/stat; none when it has gone.
struct ProcStat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
  unsigned long long started = 0;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name is in parentheses and may hold blanks and parentheses itself.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string skip;
  rest >> stat.state >> stat.parent;
  for (int field = 5; field < 22; ++field) rest >> skip;  // up to starttime, the 22nd
  rest >> stat.started;
  return stat;
}

}  // namespace

std::vector<pid_t> web_processes(pid_t program) {
  std::map<pid_t, ProcStat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (auto stat = proc_stat(pid)) all.emplace(pid, *stat);
  }
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (const auto& [pid, stat] : all) {
    // The kernel keeps 15 bytes of the name: "WebKitWebProces".
    if (!std::string_view("WebKitWebProcess").starts_with(stat.name) || stat.name.size() < 15) continue;
    if (stat.state == 'Z') continue;
    for (pid_t up = stat.parent; up > 1;) {
      if (up == program) {
        found.emplace_back(stat.started, pid);
        break;
      }
      const auto parent = all.find(up);
      if (parent == all.end()) break;
      up = parent->second.parent;
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> out;
  for (const auto& [started, pid] : found) out.push_back(pid);
  return out;
}

bool stopped(pid_t pid) {
  const auto stat = proc_stat(pid);
  return stat && stat->state == 'T';
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> exec_args = c_argv(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp("xdotool", exec_args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace shell_test
