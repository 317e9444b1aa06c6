// The snapshot and today's total over a year of history: the first snapshot (the day files
// read from disk), the warm snapshot, the rest of what the "state" command and a publication do
// under the engine lock, and the same with a full outbox. Prints its figures; it is not a test.
//
//   bench_snapshot   (arguments meant for other benchmarks are ignored)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/shared.h"
#include "sessions/sessions.h"
#include "store/days.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDay = 86'400'000;
constexpr int kHistoryDays = 365;

struct Density {
  const char* name;
  int days;
  int spans_per_day;
  bool plain;  // application spans without titles' context: the whole-program benchmark's kind
};

// Forty applications, a few of them browsers and editors; names change now and then.
std::string bundle_of(int app) {
  static const char* known[] = {"firefox", "google-chrome", "code", "org.gnome.Terminal", "slack"};
  if (app < 5) return known[app];
  return "org.example.app" + std::to_string(app);
}

engine::Span make_span(std::mt19937_64& rng, const std::string& day, int index, int day_number,
                       std::int64_t start, std::int64_t length, bool plain) {
  const int app = static_cast<int>(rng() % (plain ? 12 : 40));
  engine::Span s;
  s.id = sessions::new_id();
  s.bundleId = bundle_of(app);
  s.app = "Application " + std::to_string(app) + (day_number % 50 == 0 ? " (renamed)" : "");
  s.title = "Document " + std::to_string(index) + " of " + day + " - " + s.app;
  if (plain) {
    s.id = day + "-" + std::to_string(index);
    s.subject = s.bundleId;
    s.title = "Window " + std::to_string(index);
    s.startedAt = start;
    s.endedAt = start + length;
    return s;
  }
  s.context.category = "development";
  if (app < 2) {
    s.kind = engine::ActivityKind::Web;
    s.browser = true;
    const std::string page = "github.com/acme/repo/pull/" + std::to_string(rng() % 500);
    s.subject = s.bundleId + "|web|" + page;
    engine::WebContext web;
    web.url = "https://" + page;
    web.site = "GitHub";
    web.category = "development";
    web.workspace = "acme";
    web.project = "repo";
    web.remote = "github.com/acme/repo";
    web.item = engine::WebItem{"pull_request", "#" + std::to_string(rng() % 500), "Fix the thing"};
    s.context.web = std::move(web);
    s.context.label = "acme/repo";
  } else {
    s.subject = s.bundleId;
  }
  s.startedAt = start;
  s.endedAt = start + length;
  return s;
}

// `days` day files before `now` (and today's), each a working day from 8:00 with spans of 20 s
// to a few minutes.
void seed_history(const fs::path& history, std::int64_t now, int days, int spans_per_day,
                  bool plain) {
  fs::create_directories(history);
  std::mt19937_64 rng(7);
  for (int d = 0; d <= days; ++d) {
    const std::string key = store::day_key(now - static_cast<std::int64_t>(d) * kDay);
    auto range = store::day_range(key);
    if (!range) continue;
    std::vector<engine::Span> spans;
    std::int64_t t = range->start_ms + 8 * 3'600'000;
    const std::int64_t step = (14 * 3'600'000) / spans_per_day;
    for (int i = 0; i < spans_per_day && t + step < now; ++i) {
      spans.push_back(make_span(rng, key, i, d, t, std::max<std::int64_t>(20'000, step - 5'000), plain));
      t += step;
    }
    store::write_file_atomic(history / (key + ".json"), engine::write_spans(spans));
  }
}

std::vector<engine::Session> full_outbox(std::int64_t t0) {
  std::vector<engine::Session> outbox;
  for (std::size_t i = 0; i < store::kOutboxLimit; ++i) {
    engine::Session s;
    s.id = sessions::new_id();
    s.key = "firefox|web|github.com/acme/repo" + std::to_string(i);
    s.app = "Browser";
    s.bundleId = "firefox";
    s.kind = engine::ActivityKind::Web;
    s.context.category = "development";
    s.context.label = "acme/repo #" + std::to_string(i);
    for (int j = 0; j < 3; ++j) {
      s.spans.push_back({sessions::new_id(), t0 + j * 60'000, t0 + j * 60'000 + 30'000, "Pull request"});
    }
    outbox.push_back(std::move(s));
  }
  return outbox;
}

engine::Inner fresh_inner(const fs::path& data) {
  engine::Inner inner;
  inner.store.dir = data;
  inner.store.history_dir = data / "history";
  inner.version = "0.1.0";
  return inner;
}

template <typename F>
double ms_of(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
  double median = 0;
  double p99 = 0;
};

template <typename F>
Stats repeat(int times, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) ms.push_back(ms_of(f));
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[static_cast<std::size_t>(0.99 * static_cast<double>(ms.size() - 1))]};
}

void measure(const char* label, const fs::path& data, std::int64_t now, bool with_outbox) {
  engine::Inner inner = fresh_inner(data);
  if (with_outbox) {
    inner.store.outbox = full_outbox(now - 3 * kDay);
    inner.store.state.connection = engine::Connection{"https://x", {"d", "k", "n", "c"}, ""};
    inner.token = "t";
  }
  std::size_t known = 0;
  const double cold = ms_of([&] { known = engine::Shared::snapshot(inner, now).knownApps.size(); });
  const double cold_today = ms_of([&] { (void)engine::Shared::today_total_ms(inner.store, now); });
  const Stats warm = repeat(200, [&] { (void)engine::Shared::snapshot(inner, now); });
  const Stats today = repeat(200, [&] { (void)engine::Shared::today_total_ms(inner.store, now); });
  const engine::Snapshot snapshot = engine::Shared::snapshot(inner, now);
  const Stats browsers = repeat(200, [&] { (void)engine::browser_list(inner, snapshot.knownApps); });
  const Stats reply = repeat(200, [&] { (void)engine::to_json(snapshot).dump(); });
  std::printf("%-34s first snapshot %7.2f ms, first today's total %6.3f ms (%zu apps)\n", label, cold,
              cold_today, known);
  std::printf("%-34s warm snapshot  %7.3f ms (p99 %.3f), today's total %6.3f ms (p99 %.3f)\n", "",
              warm.median, warm.p99, today.median, today.p99);
  std::printf("%-34s of the snapshot, the browsers list %.3f ms\n", "", browsers.median);
  std::printf("%-34s publication under the lock %.3f ms; \"state\" reply to JSON (unlocked) %.3f ms\n",
              "", warm.median + today.median, reply.median);
}

}  // namespace

int main() {
  setenv("TZ", "UTC0", 1);
  char pattern[] = "/tmp/kelvo-bench-snapshot-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  // Late afternoon of a local day, so today already holds most of a working day.
  const std::int64_t now =
      store::day_range(store::day_key(1'750'000'000'000))->start_ms + 18 * 3'600'000;

  const Density densities[] = {
      {"ordinary", kHistoryDays, 300, false},
      {"busy", kHistoryDays, 1500, false},
      {"plain", 90, 150, true},
  };
  for (const Density& density : densities) {
    const fs::path data = root / density.name;
    seed_history(data / "history", now, density.days, density.spans_per_day, density.plain);
    char label[96];
    std::snprintf(label, sizeof label, "%d days, %d %sspans a day:", density.days,
                  density.spans_per_day, density.plain ? "plain " : "");
    measure(label, data, now, false);
    std::snprintf(label, sizeof label, "  same, 5,000-session outbox:");
    measure(label, data, now, true);
  }
  const fs::path one = root / "one-day";
  seed_history(one / "history", now, 0, 300, false);
  measure("1 day, 300 spans:", one, now, false);
  fs::remove_all(root);
  return 0;
}
