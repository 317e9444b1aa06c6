#include <gtest/gtest.h>

#include "engine/browsers.h"
#include "engine/shared.h"
#include "engine/tracker.h"
#include "engine_fixture.h"
#include "store/days.h"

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
    inner.store.day_mut(store::day_key(now - days_ago * kDay)).push_back(std::move(s));
  }
  engine::Snapshot take() { return engine::Shared::snapshot(inner, now); }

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
  inner.store.day_mut(today.previous_key)
      .push_back(span("org.a", "A", today.start_ms - 3'600'000, today.start_ms + 1'800'000));
  inner.store.day_mut(today.previous_key)
      .push_back(span("org.b", "B", today.start_ms - 7'200'000, today.start_ms - 3'600'000));
  inner.store.day_mut(today.key).push_back(span("org.c", "C", now - 60'000, now - 30'000));
  EXPECT_EQ(engine::Shared::today_total_ms(inner.store, now), 1'800'000 + 30'000);
}

TEST_F(Snapshot, IdleAndTitles) {
  EXPECT_TRUE(take().canReadTitles);  // nothing read yet
  inner.last_reading = engine::LastReading{{}, false};
  EXPECT_FALSE(take().canReadTitles);
  inner.idle = true;
  EXPECT_TRUE(take().idle);
  inner.own_app_front = true;  // our own window in front: never shown as idle
  EXPECT_FALSE(take().idle);
}

}  // namespace
