// The cost of one observer cycle: the readings on a private Xvfb desktop (ten client windows,
// an editor in front) and the locked section over an engine holding a day of history, for a
// simulated hour at 1 Hz run back to back. Once with a full outbox while connected (every
// periodic save rewrites it), once with an empty one. Prints its figures; it is not a test.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include "engine/tracker.h"
#include "observe/observer.h"
#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"
#include "sessions/sessions.h"
#include "store/days.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHourCycles = 3600;

struct NullHost final : engine::Host {
  int changes = 0;
  void changed(const engine::Snapshot&, std::int64_t) override { ++changes; }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

engine::Inner make_engine(const fs::path& root, std::int64_t t0, bool full_outbox) {
  engine::Inner inner;
  inner.store.dir = root / "data";
  inner.store.history_dir = inner.store.dir / "history";
  fs::create_directories(inner.store.history_dir);
  inner.own_app_ids = {"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop",
                       "kelvo-desktop.exe", "kelvo desktop.exe"};
  // Eight hours of minute-long spans before the run, on its day.
  const auto day = store::day_key(t0);
  std::vector<engine::Span> spans;
  const char* ids[] = {"com.microsoft.VSCode", "com.google.Chrome", "org.alacritty",
                       "com.tinyspeck.slackmacgap", "com.apple.mail", "md.obsidian"};
  for (int i = 0; i < 480; ++i) {
    engine::Span s;
    s.id = sessions::new_id();
    s.bundleId = ids[i % 6];
    s.subject = s.bundleId;
    s.app = s.bundleId;
    s.title = "Some window title " + std::to_string(i);
    s.startedAt = t0 - 8 * 3'600'000 + i * 60'000;
    s.endedAt = s.startedAt + 55'000;
    spans.push_back(std::move(s));
  }
  inner.store.days.put_day(day, std::move(spans));
  inner.store.dirty_days.insert(day);
  if (full_outbox) {
    inner.store.state.connection = engine::Connection{"https://x", {"d", "k", "n", "c"}, ""};
    inner.token = "t";
    for (int i = 0; i < 5000; ++i) {
      engine::Session s;
      s.id = sessions::new_id();
      s.key = "com.google.Chrome|web|github.com/acme/repo" + std::to_string(i);
      s.app = "Chrome";
      s.bundleId = "com.google.Chrome";
      s.kind = engine::ActivityKind::Web;
      s.context.category = "development";
      s.context.label = "acme/repo #" + std::to_string(i);
      for (int j = 0; j < 3; ++j) {
        s.spans.push_back({sessions::new_id(), t0 - 86'400'000 + j * 60'000,
                           t0 - 86'400'000 + j * 60'000 + 30'000, "Pull request title"});
      }
      inner.store.outbox.push_back(std::move(s));
    }
    inner.store.outbox_dirty = true;
  }
  inner.store.save();
  return inner;
}

void run_hour(const std::string& display, bool full_outbox) {
  char pattern[] = "/tmp/kelvo-bench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const std::int64_t t0 = 1'750'000'000'000;
  auto host = std::make_shared<NullHost>();
  const engine::Shared shared(make_engine(root, t0, full_outbox), host);
  observe::x11::X11Readings readings({display, "/proc/asound"});
  observe::SystemTabs tabs;
  const observe::Steps steps;

  std::vector<double> all_us;
  std::vector<double> plain_us;
  std::vector<double> save_us;
  all_us.reserve(kHourCycles);
  const double cpu_before = cpu_seconds();
  for (std::int64_t i = 0; i < kHourCycles; ++i) {
    const std::int64_t now = t0 + i * 1000;
    const auto start = Clock::now();
    observe::run_cycle(shared, readings, tabs, steps, [now] { return now; });
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    all_us.push_back(us);
    (shared.lock()->last_save_at == now ? save_us : plain_us).push_back(us);
  }
  const double cpu = cpu_seconds() - cpu_before;

  const char* name = full_outbox ? "full outbox" : "empty outbox";
  std::printf("observer (%s): cycles                 %lld (%zu with a save)\n", name,
              static_cast<long long>(kHourCycles), save_us.size());
  std::printf("observer (%s): us per cycle  median   %.1f\n", name, percentile(all_us, 0.5));
  std::printf("observer (%s): us per cycle  p99      %.1f\n", name, percentile(all_us, 0.99));
  std::printf("observer (%s): us without a save  median %.1f  p99 %.1f\n", name,
              percentile(plain_us, 0.5), percentile(plain_us, 0.99));
  std::printf("observer (%s): us with a save  median %.1f\n", name, percentile(save_us, 0.5));
  std::printf("observer (%s): CPU seconds per hour at 1 Hz  %.2f (this process; the X server's "
              "share not counted)\n",
              name, cpu);
  std::printf("observer (%s): publications           %d\n", name, host->changes);
  fs::remove_all(root);
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  testing_support::Xvfb server;
  if (server.display().empty()) {
    std::fprintf(stderr, "bench_observer: Xvfb did not start\n");
    return 1;
  }
  testing_support::Desktop desktop(server.display());
  std::vector<Window> clients;
  const char* classes[] = {"zoom", "Slack", "firefox", "Alacritty", "discord",
                           "Gimp-2.10", "XTerm", "signal", "obsidian"};
  for (const char* c : classes) {
    clients.push_back(desktop.window({c, c, std::string("A window of ") + c, std::nullopt, 100}));
  }
  const Window editor = desktop.window(
      {"code", "Code", "observer.cc \xE2\x80\x94 kelvo \xE2\x80\x94 Visual Studio Code", std::nullopt,
       4242});
  clients.push_back(editor);
  desktop.set_clients(clients);
  desktop.set_active(editor);

  run_hour(server.display(), true);
  run_hour(server.display(), false);
  return 0;
}
