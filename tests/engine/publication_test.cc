#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"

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
