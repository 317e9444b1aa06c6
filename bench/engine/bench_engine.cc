// One simulated working day through the engine: the cost of an observation, of saving a full
// outbox, and the bytes written per hour. Prints its figures; it is not a test.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/tracker.h"
#include "sessions/sessions.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::uint64_t folder_bytes_written(const fs::path& dir) {
  // Sizes of the files now present; the saves replace whole files, so the bench counts the
  // bytes of every save separately (see below).
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  char pattern[] = "/tmp/kelvo-bench-XXXXXX";
  fs::path root = mkdtemp(pattern);

  engine::Inner inner;
  inner.store.dir = root / "data";
  inner.store.history_dir = inner.store.dir / "history";
  fs::create_directories(inner.store.history_dir);
  inner.store.state.connection = engine::Connection{"https://x", {"d", "k", "n", "c"}, ""};
  inner.token = "t";

  std::mt19937_64 rng(42);
  const char* apps[] = {"editor", "browser", "terminal", "chat", "mail", "notes"};
  const std::int64_t t0 = 1'700'000'000'000;
  std::vector<double> observe_us;
  observe_us.reserve(86'400);
  std::uint64_t saved_bytes = 0;
  double save_seconds = 0;
  int saves = 0;
  std::string key = apps[0];
  std::int64_t last_save = t0;

  for (std::int64_t i = 0; i < 86'400; ++i) {
    const std::int64_t now = t0 + i * 1000;
    if (rng() % 180 == 0) {
      key = std::string(apps[rng() % 6]) + "|" + std::to_string(rng() % 40);
    }
    engine::Observation obs;
    obs.app = key;
    obs.bundleId = key;
    obs.key = key;
    obs.title = "Window of " + key;
    auto start = Clock::now();
    engine::apply_observation(inner, std::move(obs), now);
    engine::close_finished_sessions(inner, now);
    observe_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (now - last_save >= 15'000) {
      // The observer's periodic save, measured apart from the observation.
      std::uint64_t before = 0;
      if (inner.store.dirty) before += engine::write_state(inner.store.state).size();
      if (inner.store.outbox_dirty) before += engine::write_sessions(inner.store.outbox).size();
      auto s = Clock::now();
      inner.store.save();
      save_seconds += std::chrono::duration<double>(Clock::now() - s).count();
      saved_bytes += before;
      ++saves;
      last_save = now;
    }
  }

  // A full outbox, saved once.
  std::vector<engine::Session> outbox;
  for (int i = 0; i < 5000; ++i) {
    engine::Session s;
    s.id = sessions::new_id();
    s.key = "browser|web|github.com/acme/repo" + std::to_string(i);
    s.app = "Browser";
    s.bundleId = "browser";
    s.kind = engine::ActivityKind::Web;
    s.context.category = "development";
    s.context.label = "acme/repo #" + std::to_string(i);
    s.context.web = engine::WebContext{"https://github.com/acme/repo/pull/" + std::to_string(i), "GitHub",
                                       "development", "acme", "repo", {}, "github.com/acme/repo", {}};
    for (int j = 0; j < 3; ++j) {
      s.spans.push_back({sessions::new_id(), t0 + j * 60'000, t0 + j * 60'000 + 30'000, "Pull request title"});
    }
    outbox.push_back(std::move(s));
  }
  inner.store.outbox = std::move(outbox);
  inner.store.outbox_dirty = true;
  auto s = Clock::now();
  inner.store.save();
  const double full_save_ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();

  std::printf("engine: observations                 %zu\n", observe_us.size());
  std::printf("engine: us per observation  median   %.2f\n", percentile(observe_us, 0.5));
  std::printf("engine: us per observation  p99      %.2f\n", percentile(observe_us, 0.99));
  std::printf("engine: periodic saves               %d (%.1f ms each on average)\n", saves,
              saves ? save_seconds * 1000 / saves : 0.0);
  std::printf("engine: bytes written per hour       %.0f (state and outbox)\n",
              static_cast<double>(saved_bytes) / 24.0);
  std::printf("engine: ms to save a 5,000-session outbox  %.1f (%ju bytes on disk)\n", full_save_ms,
              static_cast<std::uintmax_t>(folder_bytes_written(inner.store.dir)));
  fs::remove_all(root);
  return 0;
}
