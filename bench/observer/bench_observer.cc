// The cost of one observer cycle: the readings on a private Xvfb desktop (ten client windows,
// an editor in front) and the locked section over an engine holding a day of history, for a
// simulated hour at 1 Hz run back to back. Once with a full outbox while connected (every
// periodic save rewrites it), once with an empty one; each without installed desktop entries and
// with 300 of them, and once more with windows that only the entries name. Also the time to read
// the 300 entries into an index, as the program does at start, and the cost of one window
// lookup. Prints its figures; it is not a test.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <numeric>
#include <vector>

#include "engine/tracker.h"
#include "observe/desktop_entries.h"
#include "observe/desktop_files.h"
#include "observe/linux_apps.h"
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

// 300 entries as packages, Flatpak and Snap install them, each with translations as real
// ones carry: a quarter named by StartupWMClass, a quarter by desktop id and Exec, a quarter
// Flatpak exports (reverse-DNS ids, flatpak run --command), a quarter Snap's.
std::vector<fs::path> install_entries(const fs::path& root) {
  const std::vector<fs::path> dirs = {root / "home/applications", root / "flatpak/applications",
                                      root / "system/applications", root / "snap/applications"};
  for (const auto& d : dirs) fs::create_directories(d);
  const char* categories[] = {"System;TerminalEmulator;", "Development;IDE;",
                              "Network;InstantMessaging;", "Office;WordProcessor;",
                              "Graphics;2DGraphics;", "AudioVideo;Video;Player;", "Utility;"};
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    std::string id, exec, wm_class;
    fs::path dir;
    switch (i % 4) {
      case 0:
        id = "org.example.App" + n, exec = "/usr/bin/app" + n + " %U", wm_class = "App" + n;
        dir = dirs[i % 40 == 0 ? 0 : 2];
        break;
      case 1:
        id = "tool" + n, exec = "/opt/tool" + n + "/tool" + n + " %F", dir = dirs[2];
        break;
      case 2:
        id = "com.vendor" + n + ".Studio" + n;
        exec = "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=studio" + n + " " + id +
               " @@u %u @@";
        dir = dirs[1];
        break;
      default:
        id = "snap" + n + "_snap" + n;
        exec = "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/" + id +
               ".desktop /snap/bin/snap" + n + " %U";
        dir = dirs[3];
    }
    std::ofstream out(dir / (id + ".desktop"));
    out << "[Desktop Entry]\nType=Application\nName=Application " << n << "\n";
    for (const char* lang : {"ar", "bg", "ca", "cs", "da", "de", "el", "es", "et", "fi", "fr",
                             "he", "hu", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "zh_CN"}) {
      out << "Name[" << lang << "]=Application " << n << " (" << lang << ")\n";
      out << "Comment[" << lang << "]=Does what application " << n << " does, in " << lang << "\n";
    }
    out << "Exec=" << exec << "\nIcon=app" << n << "\nTerminal=false\n";
    if (!wm_class.empty()) out << "StartupWMClass=" << wm_class << "\n";
    out << "Categories=" << categories[i % 7] << "\nMimeType=text/plain;application/x-app" << n
        << ";\n\n[Desktop Action new-window]\nName=New Window\nExec=" << exec << " --new\n";
  }
  return dirs;
}

void time_index(const std::vector<fs::path>& dirs) {
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  std::size_t entries = 0;
  for (int i = 0; i < 21; ++i) {
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    const auto index = observe::read_desktop_index(dirs);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_ms.push_back((cpu_seconds() - cpu_before) * 1000);
    entries = index->entries().size();
  }
  std::printf("desktop entries: %zu read into an index: first %.2f ms, median %.2f ms "
              "(CPU median %.2f ms)\n",
              entries, ms.front(), percentile(ms, 0.5), percentile(cpu_ms, 0.5));
}

void time_lookups() {
  const std::pair<const char*, const char*> windows[] = {
      {"code", "Code"},            // the table
      {"app8", "App8"},            // StartupWMClass
      {"tool9", "tool9"},          // desktop id
      {"studio10", "Studio10"},    // the end of a reverse-DNS id
      {"xeyes", "XEyes"},          // nobody: every form tried
  };
  constexpr int kRounds = 200'000;
  for (const auto& [instance, klass] : windows) {
    std::size_t sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) sum += observe::app_id_for_class(instance, klass)->size();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds;
    std::printf("window lookup %-10s ns %.0f (%zu)\n", klass, ns, sum / kRounds);
  }
}

void run_hour(const std::string& display, bool full_outbox, const char* entries) {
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

  const std::string label = std::string(full_outbox ? "full outbox" : "empty outbox") + ", " + entries;
  const char* name = label.c_str();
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

// With an argument, only that group of runs: "no-entries", "entries" or "named" (for a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const auto runs = [&](const char* group) { return only.empty() || only == group; };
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

  char pattern[] = "/tmp/kelvo-bench-entries-XXXXXX";
  const fs::path entries_root = mkdtemp(pattern);
  const auto dirs = install_entries(entries_root);
  if (only.empty()) time_index(dirs);

  observe::publish_desktop_index(nullptr);
  if (runs("no-entries")) {
    run_hour(server.display(), true, "no entries");
    run_hour(server.display(), false, "no entries");
  }
  observe::publish_desktop_index(observe::read_desktop_index(dirs));
  if (runs("entries")) {
    run_hour(server.display(), true, "300 entries");
    run_hour(server.display(), false, "300 entries");
  }
  if (only.empty()) time_lookups();
  if (!runs("named")) {
    fs::remove_all(entries_root);
    return 0;
  }

  // Windows that only the entries name, and one that nothing names, in front of the others.
  std::vector<Window> named = clients;
  const char* entry_classes[] = {"App4", "tool5", "Studio6", "snap7", "Unknown-thing"};
  for (const char* c : entry_classes) {
    named.push_back(desktop.window({c, c, std::string("A window of ") + c, std::nullopt, 100}));
  }
  const Window front = desktop.window({"app0", "App0", "A document", std::nullopt, 4243});
  named.push_back(front);
  desktop.set_clients(named);
  desktop.set_active(front);
  run_hour(server.display(), false, "300 entries, windows they name");
  fs::remove_all(entries_root);
  return 0;
}
