// outbox.json is not rewritten for the growing copies of sessions that are still open (state.json
// holds them, and a start takes them from there); a start from the files written by the last
// save gives back the outbox as it was at that save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine_fixture.h"
#include "sessions/sessions.h"
#include "store/load.h"

namespace {

namespace fs = std::filesystem;
using engine::Inner;
using engine::Session;
using testing_support::observation;

constexpr std::int64_t T0 = 1'700'000'000'000;
constexpr std::int64_t kSecond = 1000;

Session old_session(int i) {
  Session s;
  s.id = "old-" + std::to_string(i);
  s.key = "old";
  s.spans.push_back({"x" + std::to_string(i), T0 - 3'600'000, T0 - 3'500'000, std::nullopt});
  return s;
}

std::uint64_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

class OutboxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    testing_support::connect(inner);
  }
  fs::path outbox_path() const { return inner.store.dir / "outbox.json"; }

  // What a start builds from the files (the steps of setup that read them).
  Inner restarted(std::int64_t now) const {
    Inner fresh;
    fresh.store.dir = inner.store.dir;
    fresh.store.history_dir = inner.store.history_dir;
    fresh.store.state = store::load_state(fresh.store.dir, now);
    fresh.store.outbox = store::load_outbox(fresh.store.dir, 600'000, now);
    store::drop_empty_sessions(fresh.store.state.sessions.open);
    store::drop_empty_sessions(fresh.store.outbox);
    fresh.token = inner.token;
    engine::catch_up_outbox(fresh);
    return fresh;
  }
  void observe(const std::string& key, std::int64_t from, std::int64_t to) {
    for (std::int64_t t = from; t <= to; t += kSecond) {
      engine::apply_observation(inner, observation(key), t);
      engine::close_finished_sessions(inner, t);
      if ((t - from) % 15'000 == 0) inner.store.save();
    }
  }

  testing_support::TempDir dir;
  Inner inner = testing_support::make_inner(dir.path());
};

TEST_F(OutboxFile, GrowingOpenSessionsLeaveItAndAClosedSessionIsWrittenAtTheNextSave) {
  for (int i = 0; i < 20; ++i) inner.store.outbox.push_back(old_session(i));
  inner.store.outbox_dirty = true;
  ASSERT_TRUE(inner.store.save());
  const auto written = inode_of(outbox_path());

  // Five minutes on one subject, then two on another: two open sessions, saved every 15 s.
  observe("a", T0, T0 + 300 * kSecond);
  observe("b", T0 + 301 * kSecond, T0 + 420 * kSecond);
  ASSERT_TRUE(inner.store.save());
  EXPECT_EQ(inode_of(outbox_path()), written);
  EXPECT_TRUE(inner.store.outbox_behind);
  ASSERT_EQ(inner.store.state.sessions.open.size(), 2u);
  EXPECT_EQ(restarted(T0 + 421 * kSecond).store.outbox, inner.store.outbox);

  // "a" goes quiet for longer than the gap: its session closes, and its last form, which only
  // the outbox holds now, is written at the next save.
  const Session a = inner.store.state.sessions.open.front();
  engine::close_finished_sessions(inner, T0 + 960 * kSecond);
  ASSERT_EQ(inner.store.state.sessions.open.size(), 1u);
  EXPECT_TRUE(inner.store.outbox_dirty);
  ASSERT_TRUE(inner.store.save());
  EXPECT_NE(inode_of(outbox_path()), written);
  EXPECT_FALSE(inner.store.outbox_dirty || inner.store.outbox_behind);
  const auto file = store::load_outbox(inner.store.dir, 600'000, 0);
  EXPECT_EQ(file, inner.store.outbox);
  EXPECT_NE(std::find(file.begin(), file.end(), a), file.end());
}

TEST_F(OutboxFile, IsWrittenWhenStateJsonCannotBe) {
  observe("a", T0, T0 + 60 * kSecond);
  ASSERT_TRUE(inner.store.save());
  ASSERT_FALSE(inner.store.outbox.empty());
  EXPECT_FALSE(fs::exists(outbox_path()));  // only open sessions so far: state.json has them

  // A folder where the write goes (in place of the temporary file the saves keep) stops it.
  fs::remove(inner.store.dir / "state.json.tmp");
  fs::create_directory(inner.store.dir / "state.json.tmp");
  engine::apply_observation(inner, observation("a"), T0 + 61 * kSecond);
  EXPECT_FALSE(inner.store.save());
  EXPECT_EQ(store::load_outbox(inner.store.dir, 600'000, 0), inner.store.outbox);
  EXPECT_TRUE(inner.store.dirty);
  EXPECT_FALSE(inner.store.outbox_behind);
}

TEST_F(OutboxFile, StartTakesTheOpenSessionsTheFileLacksOrHoldsInAnEarlierForm) {
  Session open;
  open.id = "open";
  open.key = "a";
  open.spans = {{"s1", T0, T0 + 60'000, std::nullopt}, {"s2", T0 + 70'000, T0 + 90'000, std::nullopt}};
  Session earlier = open;
  earlier.spans.pop_back();
  Session later = open;
  later.spans.back().endedAt += 10'000;
  Session other = old_session(1);

  struct Case {
    const char* name;
    bool connected;
    std::vector<Session> file;
    std::vector<Session> expected;
  };
  const std::vector<Case> cases = {
      {"an earlier form moves to the end in its state form", true, {earlier, other}, {other, open}},
      {"a missing open session is appended", true, {other}, {other, open}},
      {"a later form in the file is kept", true, {later, other}, {later, other}},
      {"the same form stays in place", true, {open, other}, {open, other}},
      {"nothing while not connected", false, {earlier, other}, {earlier, other}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inner fresh;
    fresh.store.state.sessions.open = {open};
    fresh.store.outbox = c.file;
    if (c.connected) testing_support::connect(fresh);
    engine::catch_up_outbox(fresh);
    EXPECT_EQ(fresh.store.outbox, c.expected);
    EXPECT_FALSE(fresh.store.outbox_dirty);  // the file still lags only by open sessions
  }

  // A full outbox drops its oldest for a missing open session, as the last run did.
  Inner full;
  testing_support::connect(full);
  full.store.state.sessions.open = {open};
  for (std::size_t i = 0; i < store::kOutboxLimit; ++i) full.store.outbox.push_back(old_session(static_cast<int>(i)));
  engine::catch_up_outbox(full);
  ASSERT_EQ(full.store.outbox.size(), store::kOutboxLimit);
  EXPECT_EQ(full.store.outbox.front().id, "old-1");
  EXPECT_EQ(full.store.outbox.back(), open);
}

// Random use with saves every 15 s, uploads now and then, and an outbox near its limit: after
// any save, a start from the files has every session of the outbox in its form at that save,
// the others in the same order; open sessions may come in another order, and one the service
// already took may come again (the service takes a session again by its id).
TEST_F(OutboxFile, AStartAfterAnySaveHasTheOutboxOfThatSave) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    testing_support::TempDir d;
    inner = testing_support::make_inner(d.path());
    testing_support::connect(inner);
    std::mt19937_64 rng(seed);
    // The first run starts near the limit, so that new sessions push the oldest out.
    const std::size_t waiting = seed == 1 ? store::kOutboxLimit - 8 : 100;
    for (std::size_t i = 0; i < waiting; ++i) inner.store.outbox.push_back(old_session(static_cast<int>(i)));
    inner.store.outbox_dirty = true;
    ASSERT_TRUE(inner.store.save());
    std::int64_t now = T0;
    std::string key = "a";
    int saves = 0;
    for (int step = 0; step < 1200; ++step) {
      const auto roll = rng() % 1000;
      if (roll < 40) key = std::string(1, static_cast<char>('a' + rng() % 5));
      now += roll < 6 ? static_cast<std::int64_t>(rng() % 900'000) : kSecond;
      if (roll == 999) {
        engine::close_span(inner, rng() % 2 == 0, now);
      } else {
        engine::apply_observation(inner, observation(key), now);
      }
      engine::close_finished_sessions(inner, now);
      if (seed > 1 && roll >= 990 && roll < 995) {
        // An upload the service took: what was sent and has not changed since leaves.
        const std::vector<Session> sent(inner.store.outbox.end() - std::min<std::ptrdiff_t>(3, std::ssize(inner.store.outbox)),
                                        inner.store.outbox.end());
        std::erase_if(inner.store.outbox, [&](const Session& s) {
          return std::find(sent.begin(), sent.end(), s) != sent.end();
        });
        inner.store.outbox_dirty = true;
        inner.store.state.sync.lastOkAt = now;
        inner.store.dirty = true;
        ASSERT_TRUE(inner.store.save());
      }
      if (step % 15 != 0) continue;
      ASSERT_TRUE(inner.store.save());
      if (++saves % (seed == 1 ? 8 : 3) != 0) continue;  // a start reads megabytes near the limit

      const auto& memory = inner.store.outbox;
      const auto& open = inner.store.state.sessions.open;
      const auto is_open = [&](const Session& s) {
        return std::any_of(open.begin(), open.end(), [&](const Session& o) { return o.id == s.id; });
      };
      const auto recovered = restarted(now).store.outbox;
      std::map<std::string, const Session*> by_id;
      for (const auto& s : recovered) by_id[s.id] = &s;
      ASSERT_EQ(by_id.size(), recovered.size());
      std::set<std::string> memory_ids;
      for (const auto& s : memory) {
        memory_ids.insert(s.id);
        auto it = by_id.find(s.id);
        ASSERT_NE(it, by_id.end()) << "lost " << s.id << " seed " << seed << " step " << step;
        ASSERT_TRUE(*it->second == s) << s.id << " seed " << seed << " step " << step;
      }
      for (const auto& s : recovered) {
        ASSERT_TRUE(memory_ids.contains(s.id) || is_open(s)) << "came back: " << s.id << " seed " << seed;
      }
      std::vector<std::string> closed_memory, closed_recovered;
      for (const auto& s : memory) {
        if (!is_open(s)) closed_memory.push_back(s.id);
      }
      for (const auto& s : recovered) {
        if (!is_open(s)) closed_recovered.push_back(s.id);
      }
      ASSERT_EQ(closed_recovered, closed_memory) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
