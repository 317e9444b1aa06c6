#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "base/text.h"
#include "engine/browsers.h"
#include "engine/shared.h"
#include "engine/tracker.h"
#include "engine_fixture.h"
#include "store/days.h"
#include "support/day_seed.h"

namespace {

using engine::BrowserAccess;
using engine::KnownApp;
using engine::Span;
using observe::AutomationAccess;

constexpr std::int64_t kDay = 86'400'000;

Span span(const std::string& id, const std::string& app, std::int64_t start, std::int64_t end) {
  Span s;
  s.id = "span-" + id + "-" + std::to_string(start);
  s.subject = id;
  s.app = app;
  s.bundleId = id;
  s.startedAt = start;
  s.endedAt = end;
  return s;
}

class Snapshot : public ::testing::Test {
 protected:
  // Noon of a local day, so that whole-day offsets stay clear of midnight.
  Snapshot() : inner(testing_support::make_inner(dir.path())) {
    now = store::day_range(store::day_key(1'750'000'000'000))->start_ms + 12 * 3'600'000;
  }
  void stored(std::int64_t days_ago, Span s) {
    testing_support::append_to_day(inner.store, store::day_key(now - days_ago * kDay), std::move(s));
  }
  engine::Snapshot take() { return take_at(now); }
  engine::Snapshot take_at(std::int64_t at) { return engine::Shared::snapshot(inner, at); }

  testing_support::TempDir dir;
  engine::Inner inner;
  std::int64_t now = 0;
};

TEST_F(Snapshot, KnownAppsCoverThirtyOneDaysNewestNameFirstByLowerCaseName) {
  stored(31, span("org.too.old", "Old", now - 31 * kDay, now - 31 * kDay + 30'000));
  stored(30, span("org.edge", "edge of range", now - 30 * kDay, now - 30 * kDay + 30'000));
  stored(20, span("org.renamed", "Zed Old", now - 20 * kDay, now - 20 * kDay + 30'000));
  stored(1, span("org.renamed", "Beta New", now - kDay, now - kDay + 30'000));
  // Names equal but for case: ordered by bundle identifier.
  stored(0, span("b.slack", "slack", now - 60'000, now - 30'000));
  stored(0, span("a.slack", "Slack", now - 60'000, now - 30'000));
  stored(0, span("org.umlaut", "\xC3\x84pfel", now - 60'000, now - 30'000));  // "Äpfel"

  const auto snapshot = take();
  EXPECT_EQ(snapshot.knownApps,
            (std::vector<KnownApp>{{"org.renamed", "Beta New"},
                                   {"org.edge", "edge of range"},
                                   {"a.slack", "Slack"},
                                   {"b.slack", "slack"},
                                   {"org.umlaut", "\xC3\x84pfel"}}));
  EXPECT_EQ(snapshot.platform, "linux");
}

// The applications of the last 31 days found the long way: every stored span walked, oldest
// day first, the newest name kept; sorted by lower-cased name, stable over bundle ids.
std::vector<KnownApp> known_apps_from_spans(store::Store& store, std::int64_t now) {
  std::map<std::string, std::string> names;
  for (const auto& s : store.spans_in_days(now, 30, 0)) names[s.bundleId] = s.app;
  std::vector<KnownApp> list;
  for (const auto& [id, app] : names) list.push_back({id, app});
  std::stable_sort(list.begin(), list.end(), [](const KnownApp& a, const KnownApp& b) {
    return engine::lower_case(a.app) < engine::lower_case(b.app);
  });
  return list;
}

TEST_F(Snapshot, KnownAppsFromDaySummariesAreThoseOfTheSpans) {
  const auto key = [&](std::int64_t days_ago) { return store::day_key(now - days_ago * kDay); };
  const auto at = [&](std::int64_t days_ago, std::int64_t minute) {
    return now - days_ago * kDay + minute * 60'000;
  };
  struct Case {
    const char* name;
    std::function<void(store::Store&)> history;
    std::vector<KnownApp> expected;
  };
  const std::vector<Case> cases = {
      {"the newest day names an application",
       [&](store::Store& s) {
         s.days.put_day(key(20), {span("org.a", "Old", at(20, 0), at(20, 1))});
         s.days.put_day(key(1), {span("org.a", "New", at(1, 0), at(1, 1))});
       },
       {{"org.a", "New"}}},
      {"within a day the stored order decides, not the start",
       [&](store::Store& s) {
         s.days.put_day(key(0), {span("org.a", "Late", at(0, -5), at(0, -4)),
                                 span("org.a", "Early", at(0, -50), at(0, -49))});
       },
       {{"org.a", "Early"}}},
      {"a committed span sorts its day",
       [&](store::Store& s) {
         s.days.put_day(key(0), {span("org.a", "Late", at(0, -5), at(0, -4)),
                                 span("org.a", "Early", at(0, -50), at(0, -49))});
         s.put_span(span("org.b", "B", at(0, -30), at(0, -29)));
       },
       {{"org.b", "B"}, {"org.a", "Late"}}},
      {"a span committed again moves to its start",
       [&](store::Store& s) {
         Span first = span("org.a", "First", at(0, -40), at(0, -39));
         Span second = span("org.a", "Second", at(0, -20), at(0, -19));
         s.put_span(first);
         s.put_span(second);
         second.startedAt = at(0, -60);
         s.put_span(second);
       },
       {{"org.a", "First"}}},
      {"thirty days back is the edge",
       [&](store::Store& s) {
         s.days.put_day(key(31), {span("org.out", "Out", at(31, 0), at(31, 1))});
         s.days.put_day(key(30), {span("org.in", "In", at(30, 0), at(30, 1))});
       },
       {{"org.in", "In"}}},
      {"days not cached are read from their files",
       [&](store::Store& s) {
         ASSERT_TRUE(store::write_file_atomic(
             s.history_dir / (key(3) + ".json"),
             engine::write_spans({span("org.file", "From a file", at(3, 0), at(3, 1))})));
         s.days.put_day(key(2), {span("org.file", "Renamed since", at(2, 0), at(2, 1))});
       },
       {{"org.file", "Renamed since"}}},
      {"names equal but for case keep bundle order; lower-cased bytes order the rest",
       [&](store::Store& s) {
         s.days.put_day(key(0), {span("b.slack", "slack", at(0, -9), at(0, -8)),
                                 span("a.slack", "Slack", at(0, -7), at(0, -6)),
                                 span("org.umlaut", "\xC3\x84pfel", at(0, -5), at(0, -4)),
                                 span("org.zed", "Zed", at(0, -3), at(0, -2))});
       },
       {{"a.slack", "Slack"}, {"b.slack", "slack"}, {"org.zed", "Zed"},
        {"org.umlaut", "\xC3\x84pfel"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir fresh;
    inner = testing_support::make_inner(fresh.path());
    c.history(inner.store);
    const auto known = take().knownApps;
    EXPECT_EQ(known, c.expected);
    EXPECT_EQ(known, known_apps_from_spans(inner.store, now));
  }
}

// Random histories, in local zones with and without summer time, built every way the day cache
// is filled (files read, spans committed, days trimmed and read again, history cleared) and
// looked at from moving times: the summaries always give what walking the spans gives.
TEST_F(Snapshot, KnownAppsMatchTheSpansWalkOverRandomHistories) {
  const char* zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0"};
  const std::vector<std::string> bundles = {"org.a", "org.b", "org.c", "org.d", "org.e", "org.f"};
  const std::vector<std::string> names = {"Alpha", "alpha", "ALPHA", "Beta", "\xC3\x84pfel",
                                          "\xC3\xA4pfel", "Zed", "", "\xC4\xB0stanbul"};
  for (std::uint64_t seed = 1; seed <= 15; ++seed) {
    setenv("TZ", zones[seed % 3], 1);
    tzset();
    std::mt19937_64 rng(seed);
    const auto pick = [&](const auto& from) { return from[rng() % from.size()]; };
    testing_support::TempDir fresh;
    inner = testing_support::make_inner(fresh.path());
    auto& store = inner.store;
    std::int64_t t = 1'711'000'000'000;  // March 2024, around the change to summer time
    int ids = 0;
    const auto random_span = [&](std::int64_t days_back) {
      const std::int64_t start =
          t - days_back * kDay - static_cast<std::int64_t>(rng() % 86'400) * 1000;
      Span s = span(pick(bundles), pick(names), start, start + 30'000);
      s.id = "s" + std::to_string(ids++);
      return s;
    };
    for (int step = 0; step < 120; ++step) {
      const auto roll = rng() % 100;
      if (roll < 15) {
        // A day file written behind the cache's back, in any order, read when first needed.
        const std::int64_t back = static_cast<std::int64_t>(rng() % 40);
        std::vector<Span> spans;
        for (int i = static_cast<int>(rng() % 6); i > 0; --i) spans.push_back(random_span(back));
        testing_support::write_text(store.history_dir / (store::day_key(t - back * kDay) + ".json"),
                                    engine::write_spans(spans));
      } else if (roll < 75) {
        Span s = random_span(static_cast<std::int64_t>(rng() % 35));
        if (ids > 1 && rng() % 4 == 0) s.id = "s" + std::to_string(rng() % static_cast<std::uint64_t>(ids));
        store.put_span(std::move(s));
      } else if (roll < 76) {
        ASSERT_TRUE(store.save());  // what was committed is what a trimmed day reads back
      } else if (roll < 88) {
        const std::string today = store::day_key(t);
        store.days.erase_if([&](const std::string& key) { return key != today && rng() % 2 == 0; });
      } else if (roll < 90) {
        store.days.clear();
        store.dirty_days.clear();
      } else {
        t += static_cast<std::int64_t>(rng() % (3 * 86'400)) * 1000;
      }
      ASSERT_EQ(take_at(t).knownApps, known_apps_from_spans(store, t))
          << "seed " << seed << " step " << step;
    }
  }
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST_F(Snapshot, BrowsersFromKnownAppsAndRecordedAnswers) {
  const std::vector<KnownApp> known = {
      {"com.google.Chrome", "Chrome"},          // scriptable, nothing recorded
      {"chrome.exe", "Chrome (Windows)"},      // a browser the permission tables do not know
      {"org.mozilla.firefox", "Firefox"},       // recorded below
      {"com.microsoft.VSCode", "VS Code"},      // no browser
      {"com.brave.Browser", "brave"},           // live answer below
  };
  const std::map<std::string, AutomationAccess> recorded = {
      {"org.mozilla.firefox", AutomationAccess::Unsupported},
      {"com.apple.Safari", AutomationAccess::Denied},            // never tracked: catalogue name
      {"org.example.browser", AutomationAccess::NotAsked},       // unknown everywhere: its id
      {"com.microsoft.VSCode", AutomationAccess::Unsupported},   // a request for a non-browser
  };
  std::vector<std::string> asked;
  auto live = [&](std::string_view id) -> std::optional<AutomationAccess> {
    asked.emplace_back(id);
    if (id == "com.brave.Browser") return AutomationAccess::Granted;
    return std::nullopt;
  };
  EXPECT_EQ(engine::browser_list(recorded, known, live),
            (std::vector<BrowserAccess>{
                {"com.brave.Browser", "brave", AutomationAccess::Granted},
                {"com.google.Chrome", "Chrome", AutomationAccess::NotAsked},
                {"chrome.exe", "Chrome (Windows)", AutomationAccess::Unsupported},
                {"org.mozilla.firefox", "Firefox", AutomationAccess::Unsupported},
                {"org.example.browser", "org.example.browser", AutomationAccess::NotAsked},
                {"com.apple.Safari", "Safari", AutomationAccess::Denied},
                {"com.microsoft.VSCode", "VS Code", AutomationAccess::Unsupported},
            }));
  // The live status is asked only for known browsers without a recorded answer.
  EXPECT_EQ(asked, (std::vector<std::string>{"com.google.Chrome", "chrome.exe", "com.brave.Browser"}));
}

TEST_F(Snapshot, BrowsersOnLinuxHaveNoLiveAnswer) {
  stored(2, span("com.google.Chrome", "Chrome", now - 2 * kDay, now - 2 * kDay + 30'000));
  inner.browser_access["com.apple.Safari"] = AutomationAccess::NotAsked;
  EXPECT_EQ(take().browsers,
            (std::vector<BrowserAccess>{{"com.google.Chrome", "Chrome", AutomationAccess::NotAsked},
                                        {"com.apple.Safari", "Safari", AutomationAccess::NotAsked}}));
}

TEST_F(Snapshot, TokenRulesAndThePollSecret) {
  testing_support::connect(inner);
  inner.projects = api::ProjectCache{};
  inner.projects->error = "offline";
  inner.store.state.pairing = engine::Pairing{"p", "secret", "ABCD", "https://v", "e", 5, {}};
  auto with_token = take();
  EXPECT_TRUE(with_token.connection);
  ASSERT_TRUE(with_token.projects);
  EXPECT_EQ(with_token.projects->error, "offline");
  ASSERT_TRUE(with_token.pairing);
  EXPECT_EQ(with_token.pairing->pollSecret, "");
  EXPECT_EQ(with_token.pairing->userCode, "ABCD");
  EXPECT_EQ(inner.store.state.pairing->pollSecret, "secret");

  inner.token.reset();
  auto without = take();
  EXPECT_FALSE(without.connection);
  EXPECT_FALSE(without.projects);
}

TEST_F(Snapshot, OpenSpanCountsFromTwentySeconds) {
  for (const auto& [length, visible] : {std::pair{19'999, false}, std::pair{20'000, true}}) {
    SCOPED_TRACE(length);
    inner.store.state.tracker.open = span("org.a", "A", now - length, now);
    EXPECT_EQ(take().open.has_value(), visible);
    EXPECT_EQ(engine::Shared::today_total_ms(inner.store, now), visible ? length : 0);
  }
}

TEST_F(Snapshot, TodaysTotalTakesThePartOfASpanAfterMidnight) {
  const auto today = *store::day_range(store::day_key(now));
  // 23:00 yesterday to 00:30 today, stored under yesterday; and one span wholly yesterday.
  using testing_support::append_to_day;
  append_to_day(inner.store, today.previous_key,
                span("org.a", "A", today.start_ms - 3'600'000, today.start_ms + 1'800'000));
  append_to_day(inner.store, today.previous_key,
                span("org.b", "B", today.start_ms - 7'200'000, today.start_ms - 3'600'000));
  append_to_day(inner.store, today.key, span("org.c", "C", now - 60'000, now - 30'000));
  EXPECT_EQ(engine::Shared::today_total_ms(inner.store, now), 1'800'000 + 30'000);
}

TEST_F(Snapshot, IdleAndTitles) {
  EXPECT_TRUE(take().canReadTitles);  // nothing read yet
  inner.last_reading = engine::LastReading{{}, false, std::nullopt};
  EXPECT_FALSE(take().canReadTitles);
  inner.idle = true;
  EXPECT_TRUE(take().idle);
  inner.own_app_front = true;  // our own window in front: never shown as idle
  EXPECT_FALSE(take().idle);
}

}  // namespace
