#include "agents/agents_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agents_fixture.h"
#include "base/json.h"

namespace agents {
namespace {

using agents_test::Sandbox;
using agents_test::write_file_at;

constexpr std::int64_t kNow = 1'740'830'400'000;

class CountingHost : public engine::Host {
 public:
  void changed(const engine::Snapshot&, std::int64_t) override { ++changes; }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
  int changes = 0;
};

class AgentsCycleTest : public ::testing::Test {
 protected:
  AgentsCycleTest() : host(std::make_shared<CountingHost>()), shared(make_inner(), host) {
    write_file_at(box.home() / ".claude" / "projects" / "p" / "s.jsonl",
                  json::write(json::Ordered{{"type", "user"}, {"cwd", "/w/s"}}) + "\n", kNow);
    auto section = shared.lock();
    section->changed = false;
  }
  engine::Inner make_inner() {
    engine::Inner inner;
    inner.store.dir = box.root() / "data";
    inner.store.history_dir = box.root() / "data" / "history";
    return inner;
  }
  std::size_t listed() { return shared.lock()->agent_contexts.size(); }
  void set_pref(bool on) { shared.lock()->store.state.prefs.agentContext = on; }

  Sandbox box;
  std::shared_ptr<CountingHost> host;
  engine::Shared shared;
  AgentScanState state;
};

TEST_F(AgentsCycleTest, SwapsTheListWithoutPublishing) {
  std::string home = box.home_text();
  agents_cycle(shared, state, kNow, home.c_str());
  EXPECT_EQ(listed(), 1u);
  EXPECT_EQ(host->changes, 0);  // the snapshot does not show agent sessions
  EXPECT_FALSE(shared.lock()->changed);
}

TEST_F(AgentsCycleTest, PreferenceOffOrUnusableHomeEmptiesTheList) {
  std::string home = box.home_text();
  for (const char* bad_home : {static_cast<const char*>(nullptr), "", "home/alice"}) {
    agents_cycle(shared, state, kNow, home.c_str());
    ASSERT_EQ(listed(), 1u);
    agents_cycle(shared, state, kNow, bad_home);
    EXPECT_EQ(listed(), 0u) << (bad_home ? bad_home : "<unset>");
  }
  agents_cycle(shared, state, kNow, home.c_str());
  set_pref(false);
  agents_cycle(shared, state, kNow, home.c_str());
  EXPECT_EQ(listed(), 0u);
  // The caches are kept while the preference is off.
  EXPECT_EQ(state.transcripts.size(), 1u);
}

TEST_F(AgentsCycleTest, APendingChangeIsPublishedOnce) {
  shared.lock()->changed = true;
  std::string home = box.home_text();
  agents_cycle(shared, state, kNow, home.c_str());
  EXPECT_EQ(host->changes, 1);
}

}  // namespace
}  // namespace agents
