#include "sessions/sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using engine::Session;
using engine::Sessions;
using engine::Span;
using sessions::add_span;

constexpr std::int64_t kGap = 600'000;
constexpr std::int64_t kCap = sessions::kLengthCapMs;

Span span(const std::string& id, std::int64_t start, std::int64_t end, const std::string& key = "a") {
  Span s;
  s.id = id;
  s.subject = key;
  s.app = "App";
  s.bundleId = key;
  s.title = "title " + id;
  s.startedAt = start;
  s.endedAt = end;
  return s;
}

TEST(Sessions, GrowingSpanMovesOnlyItsEnd) {
  Sessions sessions;
  auto first = add_span(sessions, span("s", 0, 20'000), kGap);
  ASSERT_EQ(first.size(), 1u);
  for (std::int64_t end = 21'000; end < 30'000; end += 1000) {
    auto changed = add_span(sessions, span("s", 0, end), kGap);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].id, first[0].id);
  }
  ASSERT_EQ(sessions.open.size(), 1u);
  ASSERT_EQ(sessions.open[0].spans.size(), 1u);
  EXPECT_EQ(sessions.open[0].spans[0].endedAt, 29'000);
}

TEST(Sessions, GapBoundary) {
  for (std::int64_t gap_after : {kGap, kGap + 1}) {
    Sessions sessions;
    auto first = add_span(sessions, span("s1", 0, 30'000), kGap);
    auto changed = add_span(sessions, span("s2", 30'000 + gap_after, 60'000 + gap_after), kGap);
    if (gap_after == kGap) {
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed[0].spans.size(), 2u);
    } else {
      ASSERT_EQ(changed.size(), 2u);
      EXPECT_EQ(changed[0].id, first[0].id);  // the closed one first
      EXPECT_NE(changed[1].id, first[0].id);
      EXPECT_EQ(sessions.carry.at("a").span_id, "s1");
    }
  }
}

TEST(Sessions, SpanOutgrowingTheCapContinuesInANewSession) {
  Sessions sessions;
  add_span(sessions, span("early", 0, 60'000), kGap);
  add_span(sessions, span("long", 100'000, 200'000), kGap);
  auto changed = add_span(sessions, span("long", 100'000, kCap + 50'000), kGap);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].spans.back().endedAt, kCap);  // held at the cap
  EXPECT_EQ(sessions.carry.at("a").ended_at, kCap);
  ASSERT_EQ(changed[1].spans.size(), 1u);
  EXPECT_EQ(changed[1].spans[0].spanId, "long");
  EXPECT_EQ(changed[1].spans[0].startedAt, kCap);
  EXPECT_EQ(changed[1].spans[0].endedAt, kCap + 50'000);
}

TEST(Sessions, CarryPreventsCountingTwice) {
  Sessions sessions;
  add_span(sessions, span("s", 0, 100'000), kGap);
  sessions::close_session(sessions, 0);
  EXPECT_TRUE(add_span(sessions, span("s", 0, 100'000), kGap).empty());
  EXPECT_TRUE(sessions.open.empty());
  auto changed = add_span(sessions, span("s", 0, 150'000), kGap);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].spans[0].startedAt, 100'000);
  EXPECT_EQ(changed[0].spans[0].endedAt, 150'000);
}

TEST(Sessions, TwoThousandSpansPerSession) {
  Sessions sessions;
  for (int i = 0; i < 2000; ++i) add_span(sessions, span("s" + std::to_string(i), i * 10, i * 10 + 5), kGap);
  ASSERT_EQ(sessions.open.size(), 1u);
  auto changed = add_span(sessions, span("last", 30'000, 30'005), kGap);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].spans.size(), 2000u);
  EXPECT_EQ(changed[1].spans.size(), 1u);
}

TEST(Sessions, PrivacyFollowsTheLatestSpan) {
  Sessions sessions;
  Span secret = span("p", 0, 30'000);
  secret.is_private = true;
  add_span(sessions, secret, kGap);
  EXPECT_FALSE(sessions.open[0].spans[0].title);
  EXPECT_TRUE(sessions.open[0].is_private);
  add_span(sessions, span("q", 40'000, 70'000), kGap);
  EXPECT_FALSE(sessions.open[0].is_private);
  EXPECT_EQ(sessions.open[0].spans[1].title, "title q");
}

TEST(Sessions, MergeContextKeepsWhatTheNewerLacks) {
  engine::AppContext target;
  target.category = "development";
  target.label = "old";
  target.web = engine::WebContext{"u1", {}, {}, {}, {}, {}, {}, {}};
  engine::AppContext newer;
  newer.code = engine::CodeInfo{"repo", {}, {}, {}};
  sessions::merge_context(target, newer);
  EXPECT_EQ(target.category, "development");
  EXPECT_EQ(target.web->url, "u1");
  EXPECT_EQ(target.code->repo, "repo");
  EXPECT_FALSE(target.label);  // replaced together with the code context
}

TEST(Sessions, TakeFinishedKeepsSessionsTheOpenSpanContinues) {
  Sessions sessions;
  add_span(sessions, span("s1", 0, 30'000), kGap);
  add_span(sessions, span("b1", 0, 30'000, "b"), kGap);
  const std::int64_t later = 30'000 + kGap + 1;
  // A young open span of "a" that started within the gap keeps "a" open; "b" closes.
  auto young = span("s2", 30'000 + kGap, later);
  auto closed = sessions::take_finished(sessions, later, kGap, young);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].key, "b");
  ASSERT_EQ(sessions.open.size(), 1u);
  EXPECT_EQ(sessions::take_finished(sessions, later, kGap, std::nullopt).size(), 1u);
}

// After the wall clock went back two hours, a session whose last span lies after the clock is
// finished at once instead of two hours and a gap later; the one the open span goes on stays.
TEST(Sessions, TakeFinishedEndsSessionsTheClockWentBackPast) {
  Sessions sessions;
  add_span(sessions, span("s1", 7'200'000, 7'230'000), kGap);
  add_span(sessions, span("b1", 7'200'000, 7'230'000, "b"), kGap);
  const std::int64_t back = 40'000;
  auto going_on = span("s1", 7'200'000, 7'230'000);
  auto closed = sessions::take_finished(sessions, back, kGap, going_on);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].key, "b");
  EXPECT_TRUE(sessions::take_finished(sessions, 7'230'000 - 1'000, kGap, std::nullopt).empty());
}

TEST(Sessions, BuildIsIndependentOfInputOrder) {
  std::vector<Span> spans = {span("1", 0, 30'000), span("2", 40'000, 70'000),
                             span("3", 2'000'000, 2'030'000), span("4", 10'000, 50'000, "b")};
  auto describe = [](const sessions::Built& built) {
    std::vector<std::string> out;
    for (const auto& s : built.touched) {
      std::string line = s.key;
      for (const auto& ss : s.spans) line += " " + ss.spanId + ":" + std::to_string(ss.startedAt);
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  auto forward = describe(sessions::build_sessions(spans, kGap));
  std::reverse(spans.begin(), spans.end());
  EXPECT_EQ(describe(sessions::build_sessions(spans, kGap)), forward);
  EXPECT_EQ(forward.size(), 3u);  // a: 1+2, a: 3, b: 4
}

TEST(Sessions, IdsAreVersionFourUuids) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = sessions::new_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
