// Sixty days without a restart, in the engine: every working day (8 hours, a window change every
// 20 to 90 s, observed every 5 s) is tracked into the store, saved every 15 minutes, the
// snapshot is built every minute (it reads the last 31 days), and each day the page opens one
// day of the last 90 (the user looking back). Nights pass at once. The history starts with 90
// days of files. Prints, at days 1, 7, 30 and 60, the resident memory of the process, the days
// in the day cache and an estimate of the bytes they hold: first as the program ran before the
// day cache was trimmed at each new day, then as it runs now (each run in a child process of its
// own, so that one does not inherit the other's heap). Prints its figures; it is not a test.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/shared.h"
#include "engine/tracker.h"
#include "store/days.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kHour = 3'600 * kSecond;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kStart = 1'767'225'600'000 + 9 * kHour;  // 2026-01-01 09:00Z

long rss_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

std::size_t text_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// What the cached days hold: the spans with their texts, and the applications beside them.
std::size_t cache_bytes(const store::DayCache& days) {
  std::size_t bytes = 0;
  for (const auto& [key, day] : days) {
    bytes += sizeof(store::Day) + key.capacity() + 64;
    bytes += day.spans.capacity() * sizeof(engine::Span);
    for (const auto& s : day.spans) {
      bytes += text_bytes(s.id) + text_bytes(s.subject) + text_bytes(s.app) + text_bytes(s.bundleId);
      if (s.title) bytes += text_bytes(*s.title);
    }
    bytes += day.apps.capacity() * sizeof(store::DayApp);
  }
  return bytes;
}

engine::Observation observation(std::mt19937& random) {
  static const char* const kApps[] = {"org.gnome.gedit", "firefox", "org.gnome.Terminal", "code",
                                      "thunderbird", "org.gnome.Nautilus", "slack", "libreoffice"};
  std::uniform_int_distribution<int> app(0, 7);
  std::uniform_int_distribution<int> title(0, 400);
  const std::string id = kApps[app(random)];
  engine::Observation o;
  o.app = id;
  o.bundleId = id;
  o.key = "app:" + id + ":" + std::to_string(title(random));
  o.title = "A document with a title of ordinary length, number " + o.key;
  return o;
}

void seed_history(const fs::path& history) {
  std::mt19937 random(7);
  for (int k = 1; k <= 90; ++k) {
    std::vector<engine::Span> spans;
    const std::int64_t day = kStart - k * kDay;
    for (std::int64_t t = day; t < day + 8 * kHour; t += 45 * kSecond) {
      engine::Observation o = observation(random);
      engine::Span s;
      s.id = "seed-" + std::to_string(k) + "-" + std::to_string(t);
      s.subject = o.key;
      s.app = o.app;
      s.bundleId = o.bundleId;
      s.title = o.title;
      s.startedAt = t;
      s.endedAt = t + 40 * kSecond;
      spans.push_back(std::move(s));
    }
    store::write_file_atomic(history / (store::day_key(day) + ".json"), engine::write_spans(spans));
  }
}

void run(bool trim, const fs::path& root) {
  fs::remove_all(root);
  engine::Inner inner;
  inner.store.dir = root;
  inner.store.history_dir = root / "history";
  fs::create_directories(inner.store.history_dir);
  seed_history(inner.store.history_dir);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> stay(4, 18);  // times 5 s
  std::uniform_int_distribution<int> look_back(1, 90);
  std::printf("%s\n", trim ? "after (the day cache trimmed at each new day)" : "before (never trimmed)");
  for (int d = 0; d < 60; ++d) {
    const std::int64_t morning = kStart + d * kDay;
    // The night passed: the first section of the day (the observer's) trims.
    if (trim) engine::trim_day_cache(inner, morning);
    (void)inner.store.spans_of_day(store::day_key(morning - look_back(random) * kDay));
    engine::Observation current = observation(random);
    int left = stay(random);
    for (std::int64_t now = morning; now < morning + 8 * kHour; now += 5 * kSecond) {
      if (--left <= 0) {
        current = observation(random);
        left = stay(random);
      }
      engine::apply_observation(inner, current, now);
      engine::close_finished_sessions(inner, now);
      if ((now - morning) % (15 * 60 * kSecond) == 0) inner.store.save();
      if ((now - morning) % (60 * kSecond) == 0) (void)engine::Shared::snapshot(inner, now);
    }
    engine::close_span(inner, true, morning + 8 * kHour);
    inner.store.save();
    // The outbox is what uploads empty; here nothing uploads, so it is emptied by hand.
    inner.store.outbox.clear();
    const int day = d + 1;
    if (day == 1 || day == 7 || day == 30 || day == 60) {
      std::printf("  day %2d: rss %6.1f MB, cached days %3zu, cache ~%6.1f MB\n", day,
                  static_cast<double>(rss_kb()) / 1024.0, inner.store.days.size(),
                  static_cast<double>(cache_bytes(inner.store.days)) / 1048576.0);
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  tzset();
  const fs::path root = fs::temp_directory_path() / ("kelvo-bench-uptime-" + std::to_string(::getpid()));
  for (const bool trim : {false, true}) {
    const pid_t child = ::fork();
    if (child == 0) {
      run(trim, root);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return 0;
}
