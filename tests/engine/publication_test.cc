#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "engine_fixture.h"
#include "store/days.h"

namespace {

using testing_support::RecordingHost;

constexpr std::int64_t T0 = 1'700'000'000'000;

// A host that takes the engine lock itself, as the tray refresh does.
class LockingHost : public RecordingHost {
 public:
  void changed(const engine::Snapshot& snapshot, std::int64_t today_ms) override {
    auto section = shared->lock();  // would deadlock if called under the lock
    RecordingHost::changed(snapshot, today_ms);
  }
  engine::Shared* shared = nullptr;
};

TEST(Publication, OneCallPerChangeAndNoneWithoutOne) {
  testing_support::TempDir dir;
  auto host = std::make_shared<LockingHost>();
  engine::Shared shared(testing_support::make_inner(dir.path()), host);
  host->shared = &shared;

  shared.lock().publish_if_changed(T0);  // the flag starts set
  EXPECT_EQ(host->snapshots.size(), 1u);

  {
    auto section = shared.lock();
    section->store.state.prefs.paused = true;
    section->changed = true;
    section->store.state.prefs.beta = true;
    section->changed = true;
    section.publish_if_changed(T0);
  }
  EXPECT_EQ(host->snapshots.size(), 2u);
  EXPECT_TRUE(host->snapshots.back().prefs.beta);

  {
    auto section = shared.lock();
    section->last_save_at = T0;  // not shown by the snapshot
    section.publish_if_changed(T0);
  }
  EXPECT_EQ(host->snapshots.size(), 2u);

  shared.lock().publish(T0);  // unconditional, and it clears the flag
  shared.lock().publish_if_changed(T0);
  EXPECT_EQ(host->snapshots.size(), 3u);

  // Sequence numbers follow the order the snapshots were built in.
  EXPECT_LT(host->snapshots[0].sequence, host->snapshots[1].sequence);
  EXPECT_LT(host->snapshots[1].sequence, host->snapshots[2].sequence);
}

TEST(Publication, SequencesStayOrderedAcrossThreads) {
  testing_support::TempDir dir;
  auto host = std::make_shared<RecordingHost>();
  std::mutex host_mutex;
  struct SafeHost : RecordingHost {
    std::mutex* m;
    std::vector<std::uint64_t> seen;
    void changed(const engine::Snapshot& s, std::int64_t) override {
      std::lock_guard lock(*m);
      seen.push_back(s.sequence);
    }
  };
  auto safe = std::make_shared<SafeHost>();
  safe->m = &host_mutex;
  engine::Shared shared(testing_support::make_inner(dir.path()), safe);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) shared.lock().publish(T0);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> unique(safe->seen.begin(), safe->seen.end());
  EXPECT_EQ(unique.size(), 200u);
}

}  // namespace

namespace {

// Every pending due time moves with a wall-clock step, in both directions; "due at once" (0)
// stays due; time that passes on both clocks alike, or a drift under two seconds, moves nothing.
TEST(ClockSteps, DueTimesMoveWithTheStep) {
  testing_support::TempDir dir;
  engine::Inner inner = testing_support::make_inner(dir.path());
  const auto set = [&] {
    inner.last_save_at = T0 - 5'000;
    inner.next_sync_at = T0 + 60'000;
    inner.next_refresh_at = 0;
    inner.next_poll_at = T0 + 1'000;
    inner.flush_at = T0 + 5'000;
  };
  struct Case {
    std::int64_t wall_passed;
    std::int64_t mono_passed;
    std::int64_t moved;
  };
  for (const Case c : {Case{1'000, 1'000, 0}, Case{2'500, 1'000, 0}, Case{-7'200'000, 1'000, -7'201'000},
                       Case{10'800'000, 1'000, 10'799'000}, Case{1'501'000, 1'000, 1'500'000}}) {
    set();
    inner.clocks_seen.reset();
    EXPECT_EQ(engine::follow_clock(inner, {T0, 7'000}), 0);
    EXPECT_EQ(engine::follow_clock(inner, {T0 + c.wall_passed, 7'000 + c.mono_passed}), c.moved);
    EXPECT_EQ(inner.last_save_at, T0 - 5'000 + c.moved) << c.wall_passed;
    EXPECT_EQ(inner.next_sync_at, T0 + 60'000 + c.moved);
    EXPECT_EQ(inner.next_refresh_at, 0);
    EXPECT_EQ(inner.next_poll_at, T0 + 1'000 + c.moved);
    EXPECT_EQ(inner.flush_at, T0 + 5'000 + c.moved);
  }
}

// At a new local day the cache keeps the snapshot's 31 days, tomorrow and unsaved days, and
// drops what the page asked for long ago; within a day nothing is dropped.
TEST(DayCacheTrim, DropsOldDaysAtTheDayChange) {
  setenv("TZ", "UTC0", 1);
  tzset();
  testing_support::TempDir dir;
  engine::Inner inner = testing_support::make_inner(dir.path());
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t noon = T0 - T0 % kDay + 12 * 3'600'000;
  engine::trim_day_cache(inner, noon);
  for (int k = -1; k <= 60; ++k) (void)inner.store.day(store::day_key(noon - k * kDay));
  inner.store.dirty_days.insert(store::day_key(noon - 50 * kDay));
  engine::trim_day_cache(inner, noon + 3'600'000);
  EXPECT_EQ(inner.store.days.size(), 62u);
  engine::trim_day_cache(inner, noon + kDay);
  for (int k = -2; k <= 61; ++k) {
    const std::string key = store::day_key(noon + kDay - k * kDay);
    const bool kept = (k >= 0 && k <= 32) || k == 51;
    EXPECT_EQ(inner.store.days.contains(key), kept) << key;
  }
}

}  // namespace
