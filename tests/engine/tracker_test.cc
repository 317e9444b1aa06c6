#include "engine/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine_fixture.h"
#include "store/days.h"

namespace {

using engine::Inner;
using engine::Span;
using testing_support::make_inner;
using testing_support::observation;
using testing_support::TempDir;

constexpr std::int64_t T0 = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
constexpr std::int64_t kSecond = 1000;

class Tracker : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // Observes `key` once a second from `from` to `to` (both included).
  void observe(const std::string& key, std::int64_t from, std::int64_t to) {
    for (std::int64_t t = from; t <= to; t += kSecond) engine::apply_observation(inner, observation(key), t);
  }
  std::vector<Span> day(std::int64_t at) { return inner.store.day(store::day_key(at)); }
  const std::optional<Span>& open() { return inner.store.state.tracker.open; }
  const std::optional<Span>& recent() { return inner.store.state.tracker.recent; }

  TempDir dir;
  Inner inner = make_inner(dir.path());
};

TEST_F(Tracker, SpanBecomesVisibleAndPublishesOnlyThen) {
  // The window is retitled every 3 s: the same span, so nothing more to publish.
  std::vector<std::int64_t> changed_at;
  for (std::int64_t t = T0; t <= T0 + 30 * kSecond; t += kSecond) {
    inner.changed = false;
    engine::Observation seen = observation("a");
    seen.title = "Draft " + std::to_string((t - T0) / (3 * kSecond));
    engine::apply_observation(inner, std::move(seen), t);
    if (inner.changed) changed_at.push_back(t - T0);
  }
  EXPECT_EQ(changed_at, (std::vector<std::int64_t>{0, 20'000}));
  EXPECT_EQ(open()->endedAt - open()->startedAt, 30'000);
  EXPECT_EQ(open()->title, "Draft 10");
  EXPECT_EQ(inner.store.state.sessions.open.size(), 1u);
}

TEST_F(Tracker, ShortSpanIsDroppedAndRecentKept) {
  observe("a", T0, T0 + 60 * kSecond);
  observe("b", T0 + 61 * kSecond, T0 + 70 * kSecond);  // a closes, becomes recent
  const std::string a_id = recent()->id;
  observe("c", T0 + 71 * kSecond, T0 + 72 * kSecond);  // b (9 s) is dropped
  EXPECT_EQ(recent()->id, a_id);
  EXPECT_EQ(open()->subject, "c");
  ASSERT_EQ(day(T0).size(), 1u);
  EXPECT_EQ(day(T0)[0].subject, "a");
}

TEST_F(Tracker, InterruptionIsAbsorbedByResume) {
  observe("a", T0, T0 + 100 * kSecond);
  const std::string a_id = open()->id;
  observe("b", T0 + 101 * kSecond, T0 + 110 * kSecond);
  observe("a", T0 + 111 * kSecond, T0 + 111 * kSecond);
  ASSERT_TRUE(open());
  EXPECT_EQ(open()->id, a_id);
  EXPECT_EQ(open()->startedAt, T0);
  EXPECT_EQ(open()->endedAt, T0 + 111 * kSecond);
  EXPECT_FALSE(recent());
  // Committed again later, the span replaces its own history entry.
  engine::close_span(inner, false, T0 + 200 * kSecond);
  ASSERT_EQ(day(T0).size(), 1u);
  EXPECT_EQ(day(T0)[0].endedAt, T0 + 200 * kSecond);
}

TEST_F(Tracker, ResumeWindowAfterPause) {
  for (std::int64_t gap : {120'000, 120'001}) {
    TempDir d;
    inner = make_inner(d.path());
    observe("a", T0, T0 + 60 * kSecond);
    const std::string a_id = open()->id;
    engine::close_span(inner, /*force=*/false, T0 + 60 * kSecond);  // the pause
    engine::apply_observation(inner, observation("a"), T0 + 60 * kSecond + gap);
    EXPECT_EQ(open()->id == a_id, gap == 120'000) << gap;
  }
}

TEST_F(Tracker, IdleLimitBoundary) {
  for (std::int64_t gap : {300'000, 300'001}) {
    TempDir d;
    inner = make_inner(d.path());
    observe("a", T0, T0 + 60 * kSecond);
    const std::string a_id = open()->id;
    engine::apply_observation(inner, observation("a"), T0 + 60 * kSecond + gap);
    if (gap == 300'000) {
      EXPECT_EQ(open()->id, a_id);
      EXPECT_TRUE(day(T0).empty());
    } else {
      EXPECT_NE(open()->id, a_id);
      ASSERT_EQ(day(T0).size(), 1u);
      EXPECT_EQ(day(T0)[0].endedAt, T0 + 90 * kSecond);  // last sighting + grace
    }
  }
}

TEST_F(Tracker, LengthCapClosesAndReopens) {
  const std::int64_t cap = engine::kSpanCapMs;
  engine::apply_observation(inner, observation("a"), T0);
  for (std::int64_t t = T0 + 60'000; t <= T0 + cap; t += 60'000) {
    engine::apply_observation(inner, observation("a"), t);
  }
  const std::string first_id = open()->id;
  engine::apply_observation(inner, observation("a"), T0 + cap + 60'000);
  EXPECT_NE(open()->id, first_id);
  EXPECT_EQ(open()->startedAt, T0 + cap + 60'000);
  auto stored = inner.store.day(store::day_key(T0));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].endedAt, T0 + cap);
}

TEST_F(Tracker, ForcedCloseEndsWithinTheGrace) {
  struct Case {
    std::int64_t away;
    std::int64_t expected_extra;
  };
  for (const Case& c : {Case{10'000, 10'000}, Case{7'200'000, 30'000}}) {
    TempDir d;
    inner = make_inner(d.path());
    observe("a", T0, T0 + 60 * kSecond);
    engine::close_span(inner, /*force=*/true, T0 + 60 * kSecond + c.away);
    ASSERT_EQ(day(T0).size(), 1u);
    EXPECT_EQ(day(T0)[0].endedAt, T0 + 60 * kSecond + c.expected_extra);
    EXPECT_FALSE(recent());
    EXPECT_FALSE(open());
  }
}

// A closed span seen again within the resume window is resumed over the gap, unless the front
// window could not be seen for a while in that gap: then it goes on in a span of its own, shown
// at once, and the time nobody saw is counted in neither.
TEST_F(Tracker, ResumingOverAStretchWithoutSightStartsANewSpan) {
  struct Case {
    const char* between;
    bool blind;
    bool b_moment;  // B for 4 s after A closed
    bool extended;
  };
  for (const Case c : {Case{"a pause", false, false, true}, Case{"a pause, then no sight", true, false, false},
                       Case{"a moment of B, then no sight", true, true, false}}) {
    SCOPED_TRACE(c.between);
    TempDir d;
    inner = make_inner(d.path());
    observe("a", T0, T0 + 60 * kSecond);
    const std::string a_id = open()->id;
    if (c.b_moment) {
      observe("b", T0 + 61 * kSecond, T0 + 65 * kSecond);  // a closes at 61 s, b is too short
    } else {
      engine::close_span(inner, /*force=*/false, T0 + 60 * kSecond);
    }
    if (c.blind) engine::close_span_unseen(inner, T0 + 66 * kSecond, T0 + 69 * kSecond);
    engine::apply_observation(inner, observation("a"), T0 + 75 * kSecond);
    EXPECT_EQ(open()->id == a_id, c.extended);
    EXPECT_EQ(open()->startedAt, c.extended ? T0 : T0 + 75 * kSecond);
    EXPECT_TRUE(engine::visible_open_span(inner.store.state.tracker));
    EXPECT_FALSE(recent());
    engine::close_span(inner, /*force=*/false, T0 + 100 * kSecond);
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;
    for (const Span& s : day(T0)) stored.push_back({s.startedAt - T0, s.endedAt - T0});
    using Parts = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const std::int64_t a_end = (c.b_moment ? 61 : 60) * kSecond;
    const Parts expected = c.extended ? Parts{{0, 100 * kSecond}} : Parts{{0, a_end}, {75 * kSecond, 100 * kSecond}};
    EXPECT_EQ(stored, expected);
  }
}

// The parts of a split turn still under the minimum live in state.json: after a crash the start's
// forced close stores them with the part left open, once the turn has lasted the minimum.
TEST_F(Tracker, SplitTurnOutlivesACrash) {
  observe("a", T0, T0 + 12 * kSecond);
  engine::close_span_unseen(inner, T0 + 13 * kSecond, T0 + 16 * kSecond);
  observe("a", T0 + 17 * kSecond, T0 + 23 * kSecond);  // 13 s + 6 s: not shown yet
  EXPECT_FALSE(engine::visible_open_span(inner.store.state.tracker));
  EXPECT_TRUE(day(T0).empty());

  auto state = engine::read_state(engine::write_state(inner.store.state));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(*state, inner.store.state);
  TempDir d;
  inner = make_inner(d.path());
  inner.store.state = *state;
  engine::close_span(inner, /*force=*/true, T0 + 33 * kSecond);  // 10 s later: ends 10 s on
  std::vector<std::pair<std::int64_t, std::int64_t>> stored;
  for (const Span& s : day(T0)) stored.push_back({s.startedAt - T0, s.endedAt - T0});
  EXPECT_EQ(stored, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 13 * kSecond}, {17 * kSecond, 33 * kSecond}}));
  EXPECT_FALSE(inner.store.state.tracker.split);
}

// The history deleted in between (its folder and the day cache emptied, the closed spans
// forgotten), or not: no span that closed before is stored again, by a resume, by a split turn's
// parts or with the open span that went on; the open span and what begins after are stored as
// usual.
TEST_F(Tracker, ForgottenSpansAreNeverStoredAgain) {
  using Parts = std::vector<std::pair<std::int64_t, std::int64_t>>;
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> after;
    Parts kept;     // without the delete
    Parts deleted;  // with it
  };
  const auto s = [](std::int64_t seconds) { return T0 + seconds * kSecond; };
  const auto blind = [&](std::int64_t from, std::int64_t now) { engine::close_span_unseen(inner, s(from), s(now)); };
  const auto close_at = [&](std::int64_t now) { engine::close_span(inner, /*force=*/false, s(now)); };
  const Case cases[] = {
      {"a return within the resume window",
       [&] { observe("a", s(0), s(60)); observe("b", s(61), s(65)); },
       [&] { observe("a", s(70), s(100)); close_at(100); }, {{0, 100}}, {{70, 100}}},
      {"a return after a moment without sight",
       [&] { observe("a", s(0), s(60)); blind(61, 64); },
       [&] { observe("a", s(70), s(100)); close_at(100); }, {{0, 61}, {70, 100}}, {{70, 100}}},
      {"a split turn's waiting part, continued",
       [&] { observe("a", s(0), s(12)); blind(13, 16); },
       [&] { observe("a", s(17), s(40)); close_at(40); }, {{0, 13}, {17, 40}}, {{17, 40}}},
      {"the open span that continues a split turn goes on alone",
       [&] { observe("a", s(0), s(12)); blind(13, 16); observe("a", s(17), s(23)); },
       [&] { observe("a", s(24), s(40)); close_at(40); }, {{0, 13}, {17, 40}}, {{17, 40}}},
      {"... and counts alone towards the minimum",
       [&] { observe("a", s(0), s(12)); blind(13, 16); observe("a", s(17), s(23)); },
       [&] { observe("a", s(24), s(36)); close_at(36); }, {{0, 13}, {17, 36}}, {}},
      {"the open span goes on",
       [&] { observe("a", s(0), s(30)); },
       [&] { observe("a", s(31), s(60)); close_at(60); }, {{0, 60}}, {{0, 60}}},
      {"a turn begun after the delete",
       [&] { observe("a", s(0), s(60)); observe("b", s(61), s(65)); },
       [&] { observe("c", s(70), s(100)); close_at(100); }, {{0, 61}, {70, 100}}, {{70, 100}}},
  };
  for (const Case& c : cases) {
    for (const bool delete_history : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (delete_history ? ", deleted" : ", kept"));
      TempDir d;
      inner = make_inner(d.path());
      c.before();
      if (delete_history) {
        std::filesystem::remove_all(inner.store.history_dir);
        std::filesystem::create_directories(inner.store.history_dir);
        inner.store.days.clear();
        inner.store.dirty_days.clear();
        engine::forget_closed_spans(inner);
        EXPECT_FALSE(recent());
        EXPECT_FALSE(inner.store.state.tracker.split);
        EXPECT_TRUE(inner.store.dirty);
      }
      c.after();
      Parts stored;
      for (const Span& span : day(T0)) stored.push_back({(span.startedAt - T0) / kSecond, (span.endedAt - T0) / kSecond});
      EXPECT_EQ(stored, delete_history ? c.deleted : c.kept);
    }
  }
}

TEST_F(Tracker, PrivateWebAndCodeObservationsLoseTheirDetail) {
  inner.store.state.prefs.privateApps = {"browser", "editor"};
  engine::Observation web = observation("browser|web|github.com/acme/api", "secret page");
  web.bundleId = "browser";
  web.kind = engine::ActivityKind::Web;
  web.browser = true;
  web.context.category = "development";
  web.context.label = "acme/api";
  web.context.web = engine::WebContext{"https://github.com/acme/api", {}, {}, {}, {}, {}, {}, {}};
  engine::apply_observation(inner, web, T0);
  EXPECT_EQ(open()->subject, "browser");
  EXPECT_EQ(open()->kind, engine::ActivityKind::App);
  EXPECT_FALSE(open()->title);
  EXPECT_EQ(open()->context, engine::AppContext{});
  EXPECT_TRUE(open()->is_private);
  EXPECT_TRUE(open()->browser);

  engine::Observation code = observation("editor|code|github.com/acme/api", "secret");
  code.bundleId = "editor";
  code.kind = engine::ActivityKind::Code;
  code.context.category = "development";
  code.context.code = engine::CodeInfo{"api", {}, {}, {}};
  engine::apply_observation(inner, code, T0 + kSecond);
  engine::AppContext category_only;
  category_only.category = "development";
  EXPECT_EQ(open()->subject, "editor");
  EXPECT_EQ(open()->context, category_only);
}

TEST_F(Tracker, ClockGoingBackCommitsAndRestarts) {
  observe("a", T0, T0 + 60 * kSecond);
  const std::string a_id = open()->id;
  engine::apply_observation(inner, observation("a"), T0 + 30 * kSecond);
  EXPECT_NE(open()->id, a_id);
  EXPECT_EQ(open()->startedAt, T0 + 30 * kSecond);
  EXPECT_FALSE(recent());
  ASSERT_EQ(day(T0).size(), 1u);
  EXPECT_EQ(day(T0)[0].endedAt, T0 + 60 * kSecond);
}

TEST_F(Tracker, UnforcedCloseAfterTheClockWentBackKeepsTheLastSighting) {
  observe("a", T0, T0 + 60 * kSecond);
  engine::close_span(inner, /*force=*/false, T0 + 10 * kSecond);
  ASSERT_EQ(day(T0).size(), 1u);
  EXPECT_EQ(day(T0)[0].endedAt, T0 + 60 * kSecond);
}

TEST_F(Tracker, SpanAcrossMidnightBelongsToItsFirstDay) {
  const std::int64_t midnight = 1'700'006'400'000;  // 2023-11-15T00:00:00Z
  observe("a", midnight - 600 * kSecond, midnight + 1200 * kSecond);
  engine::close_span(inner, false, midnight + 1200 * kSecond);
  EXPECT_EQ(inner.store.day("2023-11-14").size(), 1u);
  EXPECT_TRUE(inner.store.day("2023-11-15").empty());
  // Yet the next day lists it and counts only its own part.
  EXPECT_EQ(inner.store.spans_of_day("2023-11-15").size(), 1u);
  EXPECT_EQ(engine::Shared::today_total_ms(inner.store, midnight + 1300 * kSecond), 1'200'000);
}

// The carry of a closed session matters only while its span may be added again (open, or
// recent and resumable): a session cut at its cap under a span that goes on keeps its entry
// while that span lives, and entries of spans closed for good do not pile up in state.json.
TEST_F(Tracker, CarryKeepsOnlyTheEntriesOfSpansThatMayBeAddedAgain) {
  const std::int64_t cap = engine::kSpanCapMs;
  auto& sessions = inner.store.state.sessions;
  sessions.carry["old|web|page"] = engine::CarryEntry{"span-of-last-week", T0 - 86'400'000};
  observe("a", T0, T0 + 60 * kSecond);       // W, first span of the session of "a"
  EXPECT_TRUE(sessions.carry.empty());
  observe("b", T0 + 61 * kSecond, T0 + 100 * kSecond);
  engine::apply_observation(inner, observation("a"), T0 + 101 * kSecond);  // X starts
  const std::string x = open()->id;
  for (std::int64_t t = T0 + 160 * kSecond; t <= T0 + cap + 120 * kSecond; t += 60 * kSecond) {
    engine::apply_observation(inner, observation("a"), t);
  }
  // The session of "a" closed at its cap; X goes on in a new session from there.
  ASSERT_EQ(open()->id, x);
  ASSERT_EQ(sessions.carry.size(), 1u);
  EXPECT_EQ(sessions.carry.at("a"), (engine::CarryEntry{x, T0 + cap}));
  const auto a = std::find_if(sessions.open.begin(), sessions.open.end(),
                              [](const engine::Session& s) { return s.key == "a"; });
  ASSERT_NE(a, sessions.open.end());
  ASSERT_EQ(a->spans.size(), 1u);
  EXPECT_EQ(a->spans[0].spanId, x);
  EXPECT_EQ(a->spans[0].startedAt, T0 + cap);

  observe("c", T0 + cap + 121 * kSecond, T0 + cap + 160 * kSecond);  // X closed: recent
  EXPECT_EQ(recent()->id, x);
  EXPECT_EQ(sessions.carry.size(), 1u);
  observe("d", T0 + cap + 161 * kSecond, T0 + cap + 200 * kSecond);  // C is recent now
  EXPECT_TRUE(sessions.carry.empty());
}

TEST_F(Tracker, CommitRequestsAnUploadOnlyWhenConnected) {
  observe("a", T0, T0 + 60 * kSecond);
  observe("b", T0 + 61 * kSecond, T0 + 61 * kSecond);
  EXPECT_FALSE(inner.flush_at);
  EXPECT_TRUE(inner.store.outbox.empty());
  testing_support::connect(inner);
  observe("b", T0 + 62 * kSecond, T0 + 100 * kSecond);
  observe("c", T0 + 101 * kSecond, T0 + 101 * kSecond);
  ASSERT_TRUE(inner.flush_at);
  EXPECT_EQ(*inner.flush_at, T0 + 101 * kSecond + 5000);
  observe("c", T0 + 102 * kSecond, T0 + 130 * kSecond);
  observe("d", T0 + 131 * kSecond, T0 + 131 * kSecond);
  EXPECT_EQ(*inner.flush_at, T0 + 101 * kSecond + 5000);  // an earlier request is not moved
  EXPECT_FALSE(inner.store.outbox.empty());
}

// Random days of use, checking after every step what must always hold.
TEST_F(Tracker, RandomRunsKeepTheInvariants) {
  for (int seed = 1; seed <= 9; ++seed) {
    TempDir d;
    inner = make_inner(d.path());
    testing_support::connect(inner);
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    const bool clock_goes_back = seed % 3 == 0;
    const bool goes_blind = seed % 3 == 1;  // the front window is now and then out of sight
    std::set<std::string> split_parts;      // these may be shorter than the minimum
    std::int64_t now = T0;
    std::string key = "a";
    for (int step = 0; step < 3000; ++step) {
      const auto roll = rng() % 1000;
      if (roll < 30) key = std::string(1, static_cast<char>('a' + rng() % 4));
      if (roll < 5) {
        now += static_cast<std::int64_t>(rng() % 900'000);  // away
      } else if (roll < 8 && clock_goes_back) {
        now -= static_cast<std::int64_t>(rng() % 90'000);
      } else {
        now += 1000;
      }
      if (roll == 999) {
        engine::close_span(inner, rng() % 2 == 0, now);
      } else if (goes_blind && roll >= 8 && roll < 14) {
        engine::close_span_unseen(inner, now - static_cast<std::int64_t>(rng() % 4000), now);
      } else {
        engine::apply_observation(inner, observation(key), now);
      }
      engine::close_finished_sessions(inner, now);

      const auto& tracker = inner.store.state.tracker;
      if (tracker.split) {
        for (const auto& part : tracker.split->held) split_parts.insert(part.id);
        if (tracker.split->openId) split_parts.insert(*tracker.split->openId);
        if (tracker.recent) split_parts.insert(tracker.recent->id);
      }
      for (const auto& [k, entry] : inner.store.state.sessions.carry) {
        ASSERT_TRUE((tracker.open && tracker.open->id == entry.span_id) ||
                    (tracker.recent && tracker.recent->id == entry.span_id))
            << "carry of a span closed for good: " << k << " seed " << seed << " step " << step;
      }
      for (const auto& [day_key, day] : inner.store.days) {
        ASSERT_EQ(day.apps, store::day_apps(day.spans)) << seed << " " << step;
        std::set<std::string> ids;
        for (const auto& s : day.spans) {
          if (!split_parts.contains(s.id)) {
            ASSERT_GE(s.endedAt - s.startedAt, engine::kMinimumSpanMs) << seed << " " << step;
          }
          ASSERT_LE(s.endedAt - s.startedAt, engine::kSpanCapMs) << seed << " " << step;
          ASSERT_TRUE(ids.insert(s.id).second) << "duplicate id in " << day_key;
        }
      }
      if (clock_goes_back || step % 50 != 0) continue;
      // Latest copy of every session, by id: open sessions win over the outbox.
      std::map<std::string, engine::Session> latest;
      for (const auto& s : inner.store.outbox) latest[s.id] = s;
      for (const auto& s : inner.store.state.sessions.open) latest[s.id] = s;
      std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> by_key;
      for (const auto& [id, s] : latest) {
        ASSERT_FALSE(s.spans.empty());
        for (const auto& ss : s.spans) by_key[s.key].push_back({ss.startedAt, ss.endedAt});
      }
      for (auto& [k, parts] : by_key) {
        std::sort(parts.begin(), parts.end());
        for (std::size_t i = 1; i < parts.size(); ++i) {
          ASSERT_GE(parts[i].first, parts[i - 1].second)
              << "time counted twice for " << k << " seed " << seed << " step " << step;
        }
      }
    }
  }
}

}  // namespace
