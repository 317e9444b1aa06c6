// Drives the engine as the observer does, through locked sections with explicit times, and
// reads back the files it wrote.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_fixture.h"
#include "store/days.h"
#include "store/load.h"

namespace {

using testing_support::observation;
using testing_support::read_text;

constexpr std::int64_t T0 = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

TEST(Driver, ObservationsBecomeFilesThatReadBack) {
  setenv("TZ", "UTC0", 1);
  tzset();
  testing_support::TempDir dir;
  auto host = std::make_shared<testing_support::RecordingHost>();
  auto inner = testing_support::make_inner(dir.path());
  testing_support::connect(inner);
  engine::Shared shared(std::move(inner), host);

  // Two hours: editor 40 min, browser 20 min, a 10 s glance at chat, editor again, away
  // for 10 minutes, then the browser across midnight.
  struct Stretch {
    const char* key;
    std::int64_t seconds;
  };
  const Stretch plan[] = {{"editor", 2400}, {"browser", 1200}, {"chat", 10}, {"editor", 1800},
                          {nullptr, 600},   {"browser", 2400}};
  std::int64_t now = T0;
  for (const auto& stretch : plan) {
    for (std::int64_t s = 0; s < stretch.seconds; ++s, now += 1000) {
      auto section = shared.lock();
      if (stretch.key) {
        engine::apply_observation(*section, observation(stretch.key, std::string(stretch.key) + " window"), now);
      }
      engine::close_finished_sessions(*section, now);
      section.publish_if_changed(now);
    }
  }
  {
    auto section = shared.lock();
    engine::close_span(*section, false, now);
    section->store.save();
    section.publish_if_changed(now);
  }

  const auto data = dir.path() / "data";
  auto state = engine::read_state(read_text(data / "state.json"));
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_FALSE(state->tracker.open);
  ASSERT_TRUE(state->tracker.recent);
  EXPECT_EQ(state->tracker.recent->subject, "browser");

  auto first_day = engine::read_spans(read_text(data / "history" / "2023-11-14.json"));
  ASSERT_TRUE(first_day.has_value());
  std::vector<std::string> subjects;
  for (const auto& s : *first_day) subjects.push_back(s.subject);
  // The glance at chat is too short; the editor resumed after it? No: the browser stretch
  // came between, so the editor's second stretch is a span of its own.
  EXPECT_EQ(subjects, (std::vector<std::string>{"editor", "browser", "editor", "browser"}));
  EXPECT_EQ((*first_day)[0].title, "editor window");
  EXPECT_EQ((*first_day)[3].endedAt, now);  // it started before midnight: stored under that day
  EXPECT_FALSE(std::filesystem::exists(data / "history" / "2023-11-15.json"));

  auto outbox = store::load_outbox(data, 600'000, now);
  std::map<std::string, int> by_key;
  for (const auto& s : outbox) by_key[s.key] += static_cast<int>(s.spans.size());
  EXPECT_EQ(by_key["editor"], 2);
  EXPECT_EQ(by_key["browser"], 2);
  EXPECT_EQ(by_key.count("chat"), 0u);

  // Publications only at changes: far fewer than the 8,410 observations.
  EXPECT_GT(host->snapshots.size(), 4u);
  EXPECT_LT(host->snapshots.size(), 30u);
  // Today's total after midnight counts only today's part of the last span.
  const auto today = store::day_range("2023-11-15");
  EXPECT_EQ(host->totals.back(), now - today->start_ms);
}

}  // namespace
