// The engine driven second by second as the observer drives it: the cost of an observation, of
// saving a full outbox, and the bytes written to each kind of file per simulated hour, for
//   - the long-standing simulated day (one subject in 180 s changes, connected, never uploaded),
//   - an hour and a working day of ordinary use (windows switching, spans of a few seconds to
//     minutes) while connected and uploading, while not paired, and offline with a full outbox.
// Every byte handed to write() is counted, by the file it went to, and so is every file put in
// place by a rename. The kernel's own count of bytes dirtied on disk (/proc/self/io write_bytes)
// is printed too: each file replaced also rewrites directory, inode and bitmap blocks, so on a
// disk it costs some 16-24 KiB however small the file. That count is only indicative here: the
// simulated hours pass in seconds, so the blocks of many saves are still dirty together, while
// saves 15 s apart each pay in full (see "files replaced"). The data folder is made beside the
// program, on a disk rather than in memory. Prints its figures; it is not a test.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/tracker.h"
#include "sessions/sessions.h"
#include "store/days.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes written, by the kind of file they went to (through its temporary sibling).
struct Written {
  std::uint64_t state = 0;
  std::uint64_t outbox = 0;
  std::uint64_t days = 0;
  std::uint64_t other = 0;
  std::uint64_t replaced = 0;     // files put in place by a rename
  std::uint64_t disk_bytes = 0;   // write_bytes of /proc/self/io
  std::uint64_t total() const { return state + outbox + days + other; }
};

std::uint64_t kernel_write_bytes() {
  FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return 0;
  char key[64];
  unsigned long long value = 0;
  std::uint64_t found = 0;
  while (std::fscanf(f, "%63s %llu", key, &value) == 2) {
    if (std::strcmp(key, "write_bytes:") == 0) found = value;
  }
  std::fclose(f);
  return found;
}

Written g_written;
bool g_counting = false;

void count_write(int fd, std::size_t bytes) {
  if (!g_counting) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  const std::string path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (path.ends_with("/state.json.tmp")) {
    g_written.state += bytes;
  } else if (path.ends_with("/outbox.json.tmp")) {
    g_written.outbox += bytes;
  } else if (path.find("/history/") != std::string::npos) {
    g_written.days += bytes;
  } else {
    g_written.other += bytes;
  }
}

}  // namespace

// Every write() of the program passes through here (linked with --wrap=write).
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  const ssize_t n = __real_write(fd, data, size);
  if (n > 0) count_write(fd, static_cast<std::size_t>(n));
  return n;
}
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  const int result = __real_rename(from, to);
  if (result == 0 && g_counting) ++g_written.replaced;
  return result;
}

namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;  // 2023-11-14, 22:13 UTC
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kSaveEveryMs = 15'000;
constexpr std::int64_t kUploadEveryMs = 60'000;

engine::Inner fresh_inner(const fs::path& root) {
  engine::Inner inner;
  inner.store.dir = root / "data";
  inner.store.history_dir = inner.store.dir / "history";
  fs::remove_all(root);
  fs::create_directories(inner.store.history_dir);
  return inner;
}

void connect(engine::Inner& inner) {
  inner.store.state.connection = engine::Connection{"https://x", {"d", "k", "n", "c"}, ""};
  inner.token = "t";
}

std::vector<engine::Session> full_outbox(std::int64_t t0) {
  std::vector<engine::Session> outbox;
  for (std::size_t i = 0; i < store::kOutboxLimit; ++i) {
    engine::Session s;
    s.id = sessions::new_id();
    s.key = "browser|web|github.com/acme/repo" + std::to_string(i);
    s.app = "Browser";
    s.bundleId = "browser";
    s.kind = engine::ActivityKind::Web;
    s.context.category = "development";
    s.context.label = "acme/repo #" + std::to_string(i);
    s.context.web = engine::WebContext{"https://github.com/acme/repo/pull/" + std::to_string(i),
                                       "GitHub", "development", "acme", "repo", {},
                                       "github.com/acme/repo", {}};
    for (int j = 0; j < 3; ++j) {
      s.spans.push_back({sessions::new_id(), t0 + j * 60'000, t0 + j * 60'000 + 30'000,
                         "Pull request title"});
    }
    outbox.push_back(std::move(s));
  }
  return outbox;
}

// What the network loop does with a reachable service: uploads the outbox when due and removes
// what the service took unchanged; the result is saved at once.
void upload(engine::Inner& inner, std::int64_t now) {
  auto& store = inner.store;
  const std::vector<engine::Session> sent = store.outbox;
  inner.next_sync_at = now + kUploadEveryMs;
  inner.flush_at.reset();
  std::erase_if(store.outbox, [&](const engine::Session& s) {
    return std::find(sent.begin(), sent.end(), s) != sent.end();
  });
  store.outbox_dirty = true;
  store.state.sync.lastOkAt = now;
  store.dirty = true;
  store.save();
}

// Ordinary use: a dozen applications of uneven popularity, a browser going through pages, an
// editor on a few repositories; four in ten stays are a glance of 2-19 s, the others last from
// 20 s to 10 min.
class OrdinaryUse {
 public:
  explicit OrdinaryUse(std::uint64_t seed) : rng_(seed) {}

  engine::Observation next(std::int64_t now) {
    if (now >= until_) pick(now);
    return current_;
  }

 private:
  void pick(std::int64_t now) {
    static const char* apps[] = {"firefox", "code", "org.gnome.Terminal", "slack", "thunderbird",
                                 "org.gnome.Nautilus", "libreoffice-writer", "spotify", "zoom",
                                 "gimp", "org.gnome.Calculator", "inkscape"};
    static const double weights[] = {30, 22, 16, 10, 8, 4, 3, 2, 2, 1, 1, 1};
    std::discrete_distribution<int> which(std::begin(weights), std::end(weights));
    const int app = which(rng_);
    const double glance = std::uniform_real_distribution<double>(0, 1)(rng_);
    std::int64_t stay = 0;
    if (glance < 0.4) {
      stay = std::uniform_int_distribution<std::int64_t>(2, 19)(rng_) * 1000;
    } else {
      const double log_s = std::uniform_real_distribution<double>(std::log(20.0), std::log(600.0))(rng_);
      stay = static_cast<std::int64_t>(std::exp(log_s)) * 1000;
    }
    until_ = now + stay;

    engine::Observation obs;
    obs.bundleId = apps[app];
    obs.app = std::string("Application ") + apps[app];
    obs.context.category = "other";
    if (app == 0) {
      // Half the visits go back to one of the last pages, the others open a new one.
      int page = static_cast<int>(rng_() % 2 == 0 && !recent_pages_.empty()
                                      ? recent_pages_[rng_() % recent_pages_.size()]
                                      : next_page_++);
      recent_pages_.push_back(page);
      if (recent_pages_.size() > 8) recent_pages_.erase(recent_pages_.begin());
      const std::string where = "github.com/acme/repo/pull/" + std::to_string(page);
      obs.key = obs.bundleId + "|web|" + where;
      obs.kind = engine::ActivityKind::Web;
      obs.browser = true;
      obs.title = "Pull request " + std::to_string(page) + ": make the thing faster";
      obs.context.category = "development";
      obs.context.label = "acme/repo #" + std::to_string(page);
      obs.context.web = engine::WebContext{"https://" + where, "GitHub", "development", "acme",
                                           "repo", {}, "github.com/acme/repo",
                                           engine::WebItem{"pull_request", "#" + std::to_string(page), obs.title}};
    } else if (app == 1) {
      const std::string repo = "github.com/acme/repo" + std::to_string(rng_() % 3);
      obs.key = obs.bundleId + "|code|" + repo;
      obs.kind = engine::ActivityKind::Code;
      obs.title = "store.cc - " + repo + " - Visual Studio Code";
      obs.context.category = "development";
      obs.context.label = repo;
      obs.context.code = engine::CodeInfo{repo, repo, "main", "/home/user/src/repo"};
    } else {
      obs.key = obs.bundleId;
      obs.title = "Window " + std::to_string(rng_() % 20) + " of " + obs.app;
    }
    current_ = std::move(obs);
  }

  std::mt19937_64 rng_;
  std::int64_t until_ = 0;
  engine::Observation current_;
  std::vector<int> recent_pages_;
  int next_page_ = 0;
};

struct Scenario {
  const char* name;
  bool connected;
  bool uploads;
  bool full_outbox;
  int carried_keys = 0;  // session keys closed in earlier weeks, as state.json remembers them
};

struct Hours {
  Written first_hour;
  Written all;
  int hours = 0;
};

Hours run_ordinary(const Scenario& scenario, const fs::path& root, int hours) {
  engine::Inner inner = fresh_inner(root);
  if (scenario.connected) connect(inner);
  if (scenario.full_outbox) inner.store.outbox = full_outbox(kT0 - 86'400'000);
  for (int i = 0; i < scenario.carried_keys; ++i) {
    inner.store.state.sessions.carry["firefox|web|github.com/acme/repo/pull/" + std::to_string(10'000 + i)] =
        engine::CarryEntry{sessions::new_id(), kT0 - 86'400'000};
  }
  OrdinaryUse use(11);
  std::int64_t last_save = kT0;
  g_written = {};
  g_counting = true;
  const std::uint64_t disk_before = kernel_write_bytes();
  Hours out;
  out.hours = hours;
  for (std::int64_t i = 0; i < hours * kHour / 1000; ++i) {
    const std::int64_t now = kT0 + i * 1000;
    engine::apply_observation(inner, use.next(now), now);
    engine::close_finished_sessions(inner, now);
    if (now - last_save >= kSaveEveryMs) {
      inner.store.save();
      last_save = now;
    }
    if (scenario.uploads && inner.connected() &&
        (now >= inner.next_sync_at || (inner.flush_at && now >= *inner.flush_at))) {
      upload(inner, now);
    }
    if (now - kT0 + 1000 == kHour) {
      out.first_hour = g_written;
      out.first_hour.disk_bytes = kernel_write_bytes() - disk_before;
    }
  }
  g_counting = false;
  out.all = g_written;
  out.all.disk_bytes = kernel_write_bytes() - disk_before;
  return out;
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

void print_written(const char* label, const Written& w, int hours) {
  const double h = hours;
  std::printf("  %-22s %7.2f MB per hour (state %.2f, outbox %.2f, day files %.2f); "
              "%.0f files replaced, %.2f MB on disk\n",
              label, mb(w.total()) / h, mb(w.state) / h, mb(w.outbox) / h, mb(w.days) / h,
              static_cast<double>(w.replaced) / h, mb(w.disk_bytes) / h);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The long-standing simulated day: one subject among 240 in about every 180 s, connected, the
// outbox never uploaded, 24 hours.
void long_standing_day(const fs::path& root) {
  engine::Inner inner = fresh_inner(root);
  connect(inner);
  std::mt19937_64 rng(42);
  const char* apps[] = {"editor", "browser", "terminal", "chat", "mail", "notes"};
  std::vector<double> observe_us;
  observe_us.reserve(86'400);
  std::string key = apps[0];
  std::int64_t last_save = kT0;
  double save_seconds = 0;
  int saves = 0;
  g_written = {};
  g_counting = true;
  for (std::int64_t i = 0; i < 86'400; ++i) {
    const std::int64_t now = kT0 + i * 1000;
    if (rng() % 180 == 0) key = std::string(apps[rng() % 6]) + "|" + std::to_string(rng() % 40);
    engine::Observation obs;
    obs.app = key;
    obs.bundleId = key;
    obs.key = key;
    obs.title = "Window of " + key;
    auto start = Clock::now();
    engine::apply_observation(inner, std::move(obs), now);
    engine::close_finished_sessions(inner, now);
    observe_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (now - last_save >= kSaveEveryMs) {
      auto s = Clock::now();
      inner.store.save();
      save_seconds += std::chrono::duration<double>(Clock::now() - s).count();
      ++saves;
      last_save = now;
    }
  }
  g_counting = false;
  const Written day = g_written;

  // A full outbox, saved once.
  inner.store.outbox = full_outbox(kT0);
  inner.store.outbox_dirty = true;
  auto s = Clock::now();
  inner.store.save();
  const double full_save_ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();

  std::printf("long-standing simulated day (24 h, connected, never uploaded):\n");
  std::printf("  observations                 %zu, us each: median %.2f, p99 %.2f\n",
              observe_us.size(), percentile(observe_us, 0.5), percentile(observe_us, 0.99));
  std::printf("  periodic saves               %d (%.2f ms each on average)\n", saves,
              saves ? save_seconds * 1000 / saves : 0.0);
  std::printf("  bytes written per hour       %.0f (state and outbox; %.0f with the day files)\n",
              static_cast<double>(day.state + day.outbox) / 24.0,
              static_cast<double>(day.total()) / 24.0);
  std::printf("  ms to save a 5,000-session outbox  %.1f (%ju bytes)\n", full_save_ms,
              static_cast<std::uintmax_t>(fs::file_size(inner.store.dir / "outbox.json")));
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  std::string pattern = (fs::read_symlink("/proc/self/exe").parent_path() / "data-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());

  long_standing_day(root / "day");

  const Scenario scenarios[] = {
      {"connected, uploading", true, true, false},
      {"not paired", false, false, false},
      {"offline, full outbox", true, false, true},
      {"not paired, a month in (1,000 subjects seen)", false, false, false, 1000},
  };
  std::printf("ordinary use (a span every few seconds to minutes), bytes written:\n");
  for (const Scenario& scenario : scenarios) {
    const Hours h = run_ordinary(scenario, root / "ordinary", 8);
    std::printf(" %s\n", scenario.name);
    print_written("first hour", h.first_hour, 1);
    print_written("8-hour day, per hour", h.all, h.hours);
  }
  fs::remove_all(root);
  return 0;
}
