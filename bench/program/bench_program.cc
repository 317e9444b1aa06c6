// The whole program as a user runs it: started with --hidden on a private Xvfb desktop and
// session bus, 90 days of history and a previous run's state in its data folder, and a script
// that brings other applications' windows to the front and retitles them. It stays hidden for
// a while, then the window is shown and left open for a while. For each stretch it prints, for
// the program and for WebKit's web and network processes: CPU time, wake-ups per second
// (context switches of all their threads), the peak proportional set size of the whole tree
// (smaps_rollup), and the bytes written to disk per tracked hour (write_bytes). Before them:
// the time from start to the first snapshot (the end of setup), and after the show, the time
// until the window is on screen and until its header is painted (read back from the display).
//
// The program is the GUI tests' build of it (lib::run with a driver on standard input). It is
// not a test; CPU and wake-up figures are only meaningful on an otherwise quiet machine.
//
//   bench_program [hidden seconds [shown seconds]]   (default 60 and 30)
//   KELVO_BENCH_HIDDEN_SECONDS, KELVO_BENCH_SHOWN_SECONDS  the same, for scripts/bench
//   KELVO_BENCH_PROFILE=busy  the busy user's pace (see Profile) instead of the gentle one
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_environment.h"
#include "context/config.h"
#include "base/records.h"
#include "base/state.h"
#include "observe/xvfb.h"
#include "shell/desktop_session.h"
#include "store/days.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHistoryDays = 90;
constexpr int kSpansPerDay = 150;
// The script's pace. Gentle: another window to the front every 20 s, a new title every 5 s.
// Busy (a terminal or browser user): another window every 11 s, a new title every 3 s, and
// the pointer moved every 4 s.
struct Profile {
  const char* name;
  int switch_every_seconds;
  int retitle_every_seconds;
  int pointer_every_seconds;  // 0: the pointer stays still
};
constexpr Profile kGentle{"gentle", 20, 5, 0};
constexpr Profile kBusy{"busy", 11, 3, 4};
// The header's logo is drawn in the page's accent colour (#86A2FF) near the top-left corner.
constexpr unsigned kAccent = 0x86A2FF;
constexpr int kHeaderWidth = 240;
constexpr int kHeaderHeight = 56;
constexpr int kAccentPixelsPainted = 12;

struct Process {
  int pid = 0;
  int parent = 0;
  std::string name;
  double cpu_seconds = 0;  // user + system
};

// One process (or, with the path of a task's stat file, one thread).
std::optional<Process> read_process(int pid, const fs::path& stat = {}) {
  std::ifstream in(stat.empty() ? fs::path("/proc/" + std::to_string(pid) + "/stat") : stat);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // pid (comm) state ppid ... utime(14) stime(15)
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Process p;
  p.pid = pid;
  p.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 13) return std::nullopt;
  p.parent = std::stoi(fields[1]);
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  p.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
  return p;
}

std::vector<Process> children_of(int parent) {
  std::vector<Process> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto p = read_process(std::stoi(name)); p && p->parent == parent) found.push_back(*p);
  }
  return found;
}

// The program and every process below it (WebKit's, and whatever they start).
std::vector<Process> tree_of(int pid) {
  std::vector<Process> tree;
  if (auto top = read_process(pid)) tree.push_back(*top);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const Process& child : children_of(tree[i].pid)) tree.push_back(child);
  }
  return tree;
}

// A number from a "Name:   value" line of a /proc file; none when absent.
std::optional<double> proc_field(const fs::path& file, std::string_view name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      return std::stod(line.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

double pss_mb(int pid) {
  return proc_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss").value_or(0) / 1024.0;
}

double written_bytes(int pid) {
  return proc_field("/proc/" + std::to_string(pid) + "/io", "write_bytes").value_or(0);
}

struct ThreadSample {
  std::string name;
  double cpu_seconds = 0;  // exact time on a CPU (schedstat)
  double switches = 0;     // voluntary + involuntary context switches: each one a wake-up
};

// The threads of a process by thread id.
std::map<int, ThreadSample> threads_of(int pid) {
  std::map<int, ThreadSample> found;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(tasks, error)) {
    const int tid = std::stoi(entry.path().filename().string());
    auto thread = read_process(tid, entry.path() / "stat");
    if (!thread) continue;
    ThreadSample sample{thread->name, thread->cpu_seconds, 0};
    std::ifstream sched(entry.path() / "schedstat");
    if (double ns = 0; sched >> ns) sample.cpu_seconds = ns / 1e9;
    sample.switches = proc_field(entry.path() / "status", "voluntary_ctxt_switches").value_or(0) +
                      proc_field(entry.path() / "status", "nonvoluntary_ctxt_switches").value_or(0);
    found.emplace(tid, std::move(sample));
  }
  return found;
}

// One process at one moment.
struct ProcessSample {
  std::string name;
  double cpu_seconds = 0;
  double written = 0;
  std::map<int, ThreadSample> threads;
};

std::map<int, ProcessSample> sample_tree(int pid) {
  std::map<int, ProcessSample> out;
  for (const Process& p : tree_of(pid)) {
    out.emplace(p.pid, ProcessSample{p.name, p.cpu_seconds, written_bytes(p.pid), threads_of(p.pid)});
  }
  return out;
}

double tree_pss_mb(int pid) {
  double total = 0;
  for (const Process& p : tree_of(pid)) total += pss_mb(p.pid);
  return total;
}

// Other applications' windows, brought to the front and retitled on a schedule, and the
// pointer moved by the input extension (as a hand on the mouse would).
class FrontScript {
 public:
  FrontScript(testing_support::Desktop& x, Profile profile)
      : x_(x), profile_(profile), pointer_(XOpenDisplay(std::getenv("DISPLAY"))) {
    windows_.push_back(x.window({"code", "Code", "main.cc – project – Visual Studio Code", {}, {}}));
    windows_.push_back(x.window({"gnome-terminal-server", "Gnome-terminal", "~/project", {}, {}}));
    windows_.push_back(x.window({"Navigator", "firefox", "Issues · project — Mozilla Firefox", {}, {}}));
    windows_.push_back(x.window({"libreoffice", "libreoffice-writer", "notes.odt - LibreOffice Writer", {}, {}}));
    x_.set_clients(windows_);
    x_.set_active(windows_[0]);
  }

  // Brings the script up to `second` since it started.
  void at(int second) {
    while (done_ < second) {
      ++done_;
      if (done_ % profile_.switch_every_seconds == 0) {
        front_ = (front_ + 1) % windows_.size();
        x_.set_active(windows_[front_]);
      } else if (done_ % profile_.retitle_every_seconds == 0) {
        x_.set_title(windows_[front_], "Draft " + std::to_string(done_) + " – project");
      }
      if (profile_.pointer_every_seconds > 0 && done_ % profile_.pointer_every_seconds == 0 &&
          pointer_ != nullptr) {
        const int step = done_ / profile_.pointer_every_seconds;
        XTestFakeMotionEvent(pointer_, -1, 100 + (step * 37) % 600, 100 + (step * 53) % 400, 0);
        XSync(pointer_, False);
      }
    }
  }

 private:
  testing_support::Desktop& x_;
  Profile profile_;
  Display* pointer_;
  std::vector<Window> windows_;
  std::size_t front_ = 0;
  int done_ = 0;
};

// 90 days of a working day each: spans of a dozen applications from 9:00 on.
void seed_history(const fs::path& history, std::int64_t now) {
  fs::create_directories(history);
  const char* apps[] = {"org.gnome.Terminal", "code", "firefox", "org.gnome.Nautilus", "slack",
                        "thunderbird", "libreoffice-writer", "gimp", "zoom", "spotify",
                        "org.gnome.Calculator", "inkscape"};
  for (int d = 1; d <= kHistoryDays; ++d) {
    const std::int64_t day_start = now - static_cast<std::int64_t>(d) * 86'400'000;
    const std::string key = store::day_key(day_start);
    auto range = store::day_range(key);
    if (!range) continue;
    std::vector<engine::Span> spans;
    std::int64_t t = range->start_ms + 9 * 3'600'000;
    for (int i = 0; i < kSpansPerDay; ++i) {
      engine::Span s;
      s.id = key + "-" + std::to_string(i);
      const char* app = apps[(i * 7 + d) % 12];
      s.subject = app;
      s.bundleId = app;
      s.app = std::string("App ") + app;
      s.title = "Window " + std::to_string(i);
      s.startedAt = t;
      s.endedAt = t + 150'000;
      t = s.endedAt + 10'000;
      spans.push_back(std::move(s));
    }
    store::write_file_atomic(history / (key + ".json"), engine::write_spans(spans));
  }
}

// The files a previous run leaves beside the history: the state and an empty outbox. Without
// them the first saves of the run create files, a cost of the first start, not of every hour.
void seed_previous_run(const fs::path& data) {
  store::write_file_atomic(data / "state.json", engine::write_state(engine::State{}));
  store::write_file_atomic(data / "outbox.json", "[]");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the front-window script for `seconds`, sampling the tree's PSS every two seconds, and
// prints what the tree used over the stretch.
void measure(const char* title, int pid, int seconds, FrontScript& script, int& script_second) {
  const std::map<int, ProcessSample> before = sample_tree(pid);
  const auto start = Clock::now();
  double peak_pss = tree_pss_mb(pid);
  for (int second = 1; second <= seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    script.at(++script_second);
    if (second % 2 == 0) peak_pss = std::max(peak_pss, tree_pss_mb(pid));
  }
  const std::map<int, ProcessSample> after = sample_tree(pid);
  const double elapsed = seconds_since(start);

  double cpu_total = 0;
  double wakeups_total = 0;
  double written_total = 0;
  std::printf("\n%s, %d s:\n", title, seconds);
  for (const auto& [id, now] : after) {
    const auto was = before.find(id);
    const double cpu = now.cpu_seconds - (was != before.end() ? was->second.cpu_seconds : 0);
    const double written = now.written - (was != before.end() ? was->second.written : 0);
    double switches = 0;
    std::vector<std::pair<double, std::string>> wakers;
    for (const auto& [tid, thread] : now.threads) {
      double delta = thread.switches;
      if (was != before.end()) {
        if (auto t = was->second.threads.find(tid); t != was->second.threads.end()) delta -= t->second.switches;
      }
      switches += delta;
      if (delta / elapsed >= 0.05) {
        char line[96];
        std::snprintf(line, sizeof line, "%s[%d] %.2f/s", thread.name.c_str(), tid, delta / elapsed);
        wakers.emplace_back(delta, line);
      }
    }
    cpu_total += cpu;
    wakeups_total += switches;
    written_total += written;
    std::printf("  %-18s CPU %.2f s, wake-ups %.1f/s, PSS now %.1f MB, written %.0f kB\n",
                now.name.c_str(), cpu, switches / elapsed, pss_mb(id), written / 1024.0);
    std::sort(wakers.rbegin(), wakers.rend());
    for (const auto& [count, line] : wakers) std::printf("      %s\n", line.c_str());
  }
  std::printf("  whole tree: CPU %.2f s (%.2f s per 6 minutes), wake-ups %.1f/s, peak PSS %.1f MB,\n"
              "              %.2f MB written per tracked hour\n",
              cpu_total, cpu_total * 360.0 / elapsed, wakeups_total / elapsed, peak_pss,
              written_total / (1024.0 * 1024.0) * 3600.0 / elapsed);
}

// Whether the window's header shows: enough pixels of the logo's colour in its corner.
bool header_painted(Display* display, Window xid) {
  XImage* image = XGetImage(display, xid, 0, 0, kHeaderWidth, kHeaderHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  int accent = 0;
  for (int y = 0; y < kHeaderHeight; ++y) {
    for (int x = 0; x < kHeaderWidth; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const auto near = [](unsigned long a, unsigned b) {
        return std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF)) <= 24;
      };
      if (near(p >> 16, kAccent >> 16) && near(p >> 8, kAccent >> 8) && near(p, kAccent)) ++accent;
    }
  }
  XDestroyImage(image);
  return accent >= kAccentPixelsPainted;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Shows the window and reports when it is mapped on screen and when its header is painted.
bool show_and_time_first_paint(shell_test::Program& program) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetErrorHandler(ignore_x_error);
  const auto asked = Clock::now();
  program.send("show");
  program.send("info");
  const auto info = program.expect("info ");
  unsigned long xid = 0;
  int visible = 0;
  if (!info || std::sscanf(info->c_str(), "info visible=%d xid=%lx", &visible, &xid) != 2 || xid == 0) {
    std::fprintf(stderr, "bench_program: no window after show\n");
    XCloseDisplay(display);
    return false;
  }
  std::optional<double> mapped_ms;
  std::optional<double> painted_ms;
  while (!painted_ms && seconds_since(asked) < 30) {
    if (!mapped_ms) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, xid, &attributes) != 0 && attributes.map_state == IsViewable) {
        mapped_ms = seconds_since(asked) * 1000;
      }
    }
    if (mapped_ms && header_painted(display, xid)) painted_ms = seconds_since(asked) * 1000;
    if (!painted_ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  std::printf("\nshow: on screen after %.0f ms; header painted after %.0f ms, %.0f ms after "
              "appearing (aim: within 500 ms)\n",
              mapped_ms.value_or(-1), painted_ms.value_or(-1),
              painted_ms && mapped_ms ? *painted_ms - *mapped_ms : -1.0);
  return true;
}

int seconds_from(int argc, char** argv, int index, const char* variable, int fallback) {
  // Arguments meant for the other benchmarks (scripts/bench passes its own on) read as 0.
  int value = argc > index ? std::atoi(argv[index]) : 0;
  if (value <= 0 && std::getenv(variable) != nullptr) value = std::atoi(std::getenv(variable));
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  const int hidden_seconds = seconds_from(argc, argv, 1, "KELVO_BENCH_HIDDEN_SECONDS", 60);
  const int shown_seconds = seconds_from(argc, argv, 2, "KELVO_BENCH_SHOWN_SECONDS", 30);

  shell_test::Desktop desktop;
  if (!desktop.ok()) {
    std::fprintf(stderr, "bench_program: Xvfb did not start\n");
    return 1;
  }
  if (auto error = lib_test::share_environment_with_the_bus(); !error.empty()) {
    std::fprintf(stderr, "bench_program: %s\n", error.c_str());
  }
  setenv("KELVO_BASE_URL", "http://127.0.0.1:9", 1);  // never reached: the device is not paired
  const fs::path data = desktop.root() / "data" / std::string(context::config().identifier) / "data";
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  seed_history(data / "history", now);
  seed_previous_run(data);

  testing_support::Desktop x(std::getenv("DISPLAY"));
  const char* profile_name = std::getenv("KELVO_BENCH_PROFILE");
  const Profile profile =
      profile_name != nullptr && std::string_view(profile_name) == "busy" ? kBusy : kGentle;
  FrontScript script(x, profile);
  int script_second = 0;

  const auto started = Clock::now();
  // KELVO_BENCH_PROGRAM: another build of the program (say, the code before a change).
  const char* program_path = std::getenv("KELVO_BENCH_PROGRAM");
  shell_test::Program program({program_path != nullptr ? program_path : DRIVEN_DESKTOP_PATH, "--hidden"});
  const auto setup_line = program.expect("setup", std::chrono::seconds(60));
  if (!setup_line) {
    std::fprintf(stderr, "bench_program: the program did not start\n%s", program.transcript().c_str());
    return 1;
  }
  const double ready_ms = seconds_since(started) * 1000;
  // The program reads its own CPU time when setup ends; read later, it would count the window.
  const auto cpu_at = setup_line->find("cpu-ms=");
  const double ready_cpu_ms = cpu_at == std::string::npos ? -1 : std::atof(setup_line->c_str() + cpu_at + 7);

  int pid = 0;
  for (const Process& p : children_of(getpid())) {
    if (p.name.starts_with("driven_desktop")) pid = p.pid;
  }
  if (pid == 0) {
    std::fprintf(stderr, "bench_program: cannot find the program's process\n");
    return 1;
  }

  std::printf("history: %d days of %d spans; %s profile: 4 windows of other applications, "
              "another in front every %d s, retitled every %d s, pointer moved every %d s (0: never)\n",
              kHistoryDays, kSpansPerDay, profile.name, profile.switch_every_seconds,
              profile.retitle_every_seconds, profile.pointer_every_seconds);
  std::printf("hidden %d s, then shown %d s (the issue's run: 360 and 150)\n", hidden_seconds,
              shown_seconds);
  std::printf("start to first snapshot (end of setup): %.0f ms, of it the program's own CPU "
              "%.0f ms (aim: under 300 ms)\n",
              ready_ms, ready_cpu_ms);

  // Start-up settles (the page loads, the first checks run) before the quiet stretch.
  if (!program.expect("loaded ", std::chrono::seconds(30))) {
    std::fprintf(stderr, "bench_program: the page did not load\n%s", program.transcript().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  measure("hidden", pid, hidden_seconds, script, script_second);
  if (!show_and_time_first_paint(program)) return 1;
  measure("shown", pid, shown_seconds, script, script_second);
  if (!read_process(pid)) {
    std::fprintf(stderr, "bench_program: the program ended early\n%s", program.transcript().c_str());
    return 1;
  }
  program.send("quit");
  program.wait_exit(std::chrono::seconds(10));
  return 0;
}
