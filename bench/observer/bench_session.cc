// The observer's readings side by side in the two kinds of session: X11 (a private Xvfb with
// ten client windows, an editor in front) and Wayland (a private headless sway with XWayland, a
// native terminal in front and an X11 one beside it). For each: the time of one reading half
// (take_readings) run back to back, then the observer loop at its real pace (one cycle a second)
// for a while: the observer thread's CPU time and wake-ups per second, and the display server's
// CPU time over the same stretch (the readings' cost on the other side), and before that without
// any readings. Prints its figures; it
// is not a test. KELVO_BENCH_SESSION_SECONDS sets the paced stretch (20 s).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "observe/observer.h"
#include "observe/sway.h"
#include "observe/wayland/session.h"
#include "observe/xvfb.h"
#include "support/null_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Context switches of the calling thread so far: each one a wake-up.
double thread_switches() {
  std::istringstream status(testing_support::read_text("/proc/thread-self/status"));
  double total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
      total += std::stod(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// User and system CPU seconds of a process and its threads.
double process_cpu_seconds(pid_t pid) {
  const std::string text = testing_support::read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void measure(const char* name, const observe::SessionEnvironment& env, pid_t server, int seconds) {
  char pattern[] = "/tmp/kelvo-bench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  engine::Inner inner;
  inner.store.dir = root;
  inner.store.history_dir = root / "history";
  fs::create_directories(inner.store.history_dir);
  const engine::Shared shared(std::move(inner), std::make_shared<testing_support::NullHost>());
  observe::SystemTabs tabs;
  const observe::Steps steps;

  // The server on its own over the same stretch, for comparison.
  const double alone0 = process_cpu_seconds(server);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("%s: display server alone: CPU %.2f ms/s\n", name,
              (process_cpu_seconds(server) - alone0) * 1000.0 / seconds);

  std::thread observer([&] {
    auto readings = observe::session_readings(env);
    std::vector<double> us;
    for (int i = 0; i < 2000; ++i) {
      const auto start = Clock::now();
      const observe::CycleReadings r = observe::take_readings(*readings, tabs);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (i == 0 && (!r.reading.bundle_id || r.notice)) {
        std::printf("%s: the readings see nothing: %s\n", name, r.notice.value_or("?").c_str());
      }
    }
    std::printf("%s: reading half, back to back: median %.1f us, p99 %.1f us\n", name,
                percentile(us, 0.5), percentile(us, 0.99));

    const double cpu0 = thread_cpu_seconds();
    const double switches0 = thread_switches();
    const double server0 = process_cpu_seconds(server);
    const auto t0 = Clock::now();
    for (int i = 0; i < seconds; ++i) {
      observe::run_cycle(shared, *readings, tabs, steps, [] { return engine::now_ms(); });
      std::this_thread::sleep_until(t0 + std::chrono::seconds(i + 1));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%s: observer thread at 1 Hz: CPU %.2f ms/s, wake-ups %.2f/s; display server CPU "
                "%.2f ms/s\n",
                name, (thread_cpu_seconds() - cpu0) * 1000.0 / elapsed,
                (thread_switches() - switches0) / elapsed,
                (process_cpu_seconds(server) - server0) * 1000.0 / elapsed);
  });
  observer.join();
  fs::remove_all(root);
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  const char* seconds_text = std::getenv("KELVO_BENCH_SESSION_SECONDS");
  const int seconds = seconds_text ? std::max(1, std::atoi(seconds_text)) : 20;

  {
    testing_support::Xvfb server;
    if (server.display().empty()) {
      std::fprintf(stderr, "bench_session: Xvfb did not start\n");
      return 1;
    }
    testing_support::Desktop desktop(server.display());
    std::vector<Window> clients;
    for (const char* c : {"zoom", "Slack", "firefox", "Alacritty", "discord", "Gimp-2.10", "XTerm",
                          "signal", "obsidian"}) {
      clients.push_back(desktop.window({c, c, std::string("A window of ") + c, std::nullopt, 100}));
    }
    const Window editor = desktop.window({"code", "Code", "observer.cc - kelvo", std::nullopt, 4242});
    clients.push_back(editor);
    desktop.set_clients(clients);
    desktop.set_active(editor);
    measure("X11 (Xvfb)", {"x11", "", server.display(), ""}, server.pid(), seconds);
  }
  {
    testing_support::Sway sway;
    if (!sway.ok()) {
      std::fprintf(stderr, "bench_session: %s\n", sway.problem().c_str());
      return 1;
    }
    // Still windows, as on the X11 side: a client that redraws would cost the server its own.
    sway.command("exec xterm -T 'A window of XTerm' -e sleep 100000");
    sway.wait_for("\"class\": \"XTerm\"");
    sway.command("exec foot -T 'observer.cc - kelvo' sleep 100000");
    sway.wait_for("\"app_id\": \"foot\"");
    sway.command("[app_id=\"foot\"] focus");
    sway.type(" ");
    measure("Wayland (sway)", {"wayland", sway.socket(), "", "sway"}, sway.pid(), seconds);
  }
  return 0;
}
