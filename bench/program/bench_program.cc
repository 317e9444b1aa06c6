// The whole program at rest: started with --hidden on a private Xvfb desktop and session bus,
// 90 days of history in its data folder and one application window in front, left alone for
// 60 s. Prints the time from start to the end of setup (which includes the first snapshot),
// the CPU time used in the 60 s (in all, and per thread), and the peak and private resident
// memory of the program and of WebKit's processes. The program is the GUI tests' build of it
// (lib::run with an idle driver on standard input). Prints its figures; it is not a test, and
// CPU figures are only meaningful on an otherwise quiet machine.
//
//   bench_program [seconds]   (default 60)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_environment.h"
#include "context/config.h"
#include "base/records.h"
#include "observe/xvfb.h"
#include "shell/desktop_session.h"
#include "store/days.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHistoryDays = 90;
constexpr int kSpansPerDay = 150;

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

struct Memory {
  double peak_mb = 0;       // VmHWM: every page ever resident, shared libraries included
  double anonymous_mb = 0;  // RssAnon: the process's own memory now
};

Memory memory_of(int pid) {
  Memory memory;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) memory.peak_mb = std::stod(line.substr(6)) / 1024.0;
    if (line.starts_with("RssAnon:")) memory.anonymous_mb = std::stod(line.substr(8)) / 1024.0;
  }
  return memory;
}

// The threads of a process with their exact time on a CPU (schedstat), which short wake-ups
// do not distort the way tick counts do.
std::vector<Process> threads_of(int pid) {
  std::vector<Process> found;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(tasks, error)) {
    const int tid = std::stoi(entry.path().filename().string());
    auto thread = read_process(tid, entry.path() / "stat");
    if (!thread) continue;
    std::ifstream sched(entry.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) thread->cpu_seconds = ns / 1e9;
    found.push_back(*thread);
  }
  return found;
}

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

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  // Arguments meant for the other benchmarks (scripts/bench passes its own on) are ignored.
  int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds <= 0) seconds = 60;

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

  testing_support::Desktop x(std::getenv("DISPLAY"));
  const Window editor = x.window({"code", "Code", "main.cc – project – Visual Studio Code", {}, {}});
  x.set_active(editor);

  const auto started = Clock::now();
  shell_test::Program program({DRIVEN_DESKTOP_PATH, "--hidden"});
  if (!program.expect("setup", std::chrono::seconds(60))) {
    std::fprintf(stderr, "bench_program: the program did not start\n%s", program.transcript().c_str());
    return 1;
  }
  const double ready_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();

  int pid = 0;
  for (const Process& p : children_of(getpid())) {
    if (p.name.starts_with("driven_desktop")) pid = p.pid;
  }
  if (pid == 0) {
    std::fprintf(stderr, "bench_program: cannot find the program's process\n");
    return 1;
  }
  // Let start-up settle (the page loads, the first checks run), then measure a quiet stretch.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double cpu_before = read_process(pid)->cpu_seconds;
  const std::vector<Process> threads_before = threads_of(pid);
  const std::vector<Process> webkit_before = children_of(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = read_process(pid);
  if (!after) {
    std::fprintf(stderr, "bench_program: the program ended early\n%s", program.transcript().c_str());
    return 1;
  }
  const double cpu = after->cpu_seconds - cpu_before;

  std::printf("history: %d days of %d spans; window hidden; one application in front\n",
              kHistoryDays, kSpansPerDay);
  std::printf("start to end of setup (first snapshot published): %.0f ms\n", ready_ms);
  std::printf("program CPU over %d s: %.3f s = %.3f %% of a core (aim: under 0.1 %%)\n", seconds,
              cpu, 100.0 * cpu / seconds);
  for (const Process& thread : threads_of(pid)) {
    double used = thread.cpu_seconds;
    for (const Process& before : threads_before) {
      if (before.pid == thread.pid) used -= before.cpu_seconds;
    }
    if (used >= 0.001) {
      std::printf("  thread %d %-16s %.1f ms\n", thread.pid, thread.name.c_str(), used * 1000);
    }
  }
  const Memory memory = memory_of(pid);
  std::printf("program peak RSS: %.1f MB, of it private (anonymous) now: %.1f MB (aim: under 40 MB)\n",
              memory.peak_mb, memory.anonymous_mb);
  for (const Process& child : children_of(pid)) {
    double child_cpu = child.cpu_seconds;
    for (const Process& before : webkit_before) {
      if (before.pid == child.pid) child_cpu -= before.cpu_seconds;
    }
    const Memory child_memory = memory_of(child.pid);
    std::printf("  %-16s peak RSS %.1f MB (private now %.1f MB), CPU over %d s: %.3f s\n",
                child.name.c_str(), child_memory.peak_mb, child_memory.anonymous_mb, seconds,
                child_cpu);
  }
  program.send("quit");
  program.wait_exit(std::chrono::seconds(10));
  return 0;
}
