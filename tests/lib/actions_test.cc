// Every action against a real store in a temporary folder, with a host that notes what
// state.json held at each of its calls: the order of host calls relative to saving and
// publishing, the files written, and the addresses handed to the opener.
#include "lib/actions.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/records.h"
#include "engine/tracker.h"
#include "fake_service.h"
#include "fixture.h"

namespace {

using namespace engine::action;
using lib_test::EngineTest;
using lib_test::kNow;
using lib_test::span;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class Actions : public EngineTest {
 protected:
  // As at start-up: the first section has saved state.json.
  void start() {
    make_engine();
    {
      auto section = lock();
      lib::start_engine(*section, clock);
      section->changed = false;
    }
    host->clear();
  }

  void open_span(const std::string& bundle, std::int64_t length_ms) {
    auto section = lock();
    section->store.state.tracker.open = span("open-1", bundle, clock - length_ms, clock - 1'000);
  }

  std::vector<engine::Span> day_file(std::int64_t at) {
    auto spans = store::read_day_file(history() / (store::day_key(at) + ".json"));
    return spans ? *spans : std::vector<engine::Span>{};
  }
};

TEST_F(Actions, PauseClosesTheOpenSpanAtTheStartThenSavesAndPublishesOnce) {
  start();
  open_span("org.example.editor", 120'000);
  run(SetPaused{true});

  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "changed");
  // Saved before the publication.
  EXPECT_THAT(calls[0].state_file, HasSubstr(R"("paused":true)"));
  EXPECT_THAT(calls[0].state_file, HasSubstr(R"("open":null)"));
  EXPECT_TRUE(calls[0].snapshot->prefs.paused);
  EXPECT_FALSE(calls[0].snapshot->open);

  const auto kept = day_file(clock - 120'000);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, "open-1");
  EXPECT_EQ(kept[0].endedAt, kNow);
}

TEST_F(Actions, PauseDropsASpanShorterThanTheMinimumAndResumingClosesNothing) {
  start();
  open_span("org.example.editor", 10'000);
  run(SetPaused{true});
  EXPECT_THAT(day_file(clock), IsEmpty());
  EXPECT_FALSE(lock()->store.state.tracker.open);

  // Pausing again still saves and publishes; resuming leaves a new open span alone.
  run(SetPaused{true});
  open_span("org.example.editor", 60'000);
  run(SetPaused{false});
  EXPECT_THAT(host->names(), ElementsAre("changed", "changed", "changed"));
  EXPECT_TRUE(lock()->store.state.tracker.open);
  EXPECT_THAT(host->calls().back().state_file, HasSubstr(R"("paused":false)"));
}

TEST_F(Actions, PrivateAppClosesItsOpenSpanAndIsListedOnce) {
  start();
  open_span("org.example.editor", 60'000);
  run(SetPrivateApp{"org.example.other", true});
  EXPECT_TRUE(lock()->store.state.tracker.open) << "another app's span stays open";

  run(SetPrivateApp{"org.example.editor", true});
  EXPECT_FALSE(lock()->store.state.tracker.open);
  EXPECT_EQ(day_file(clock).size(), 1u);
  run(SetPrivateApp{"org.example.editor", true});
  run(SetPrivateApp{"org.example.absent", false});

  EXPECT_EQ(lock()->store.state.prefs.privateApps,
            (std::vector<std::string>{"org.example.other", "org.example.editor"}));
  EXPECT_THAT(host->names(), ElementsAre("changed", "changed", "changed", "changed"));
  EXPECT_THAT(host->calls().back().state_file,
              HasSubstr(R"("privateApps":["org.example.other","org.example.editor"])"));
}

TEST_F(Actions, LoginItemIsSetBeforeThePreferenceIsStored) {
  start();
  run(SetLaunchAtLogin{false});
  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "login false");
  EXPECT_THAT(calls[0].state_file, HasSubstr(R"("launchAtLogin":true)"));
  EXPECT_EQ(calls[1].what, "changed");
  EXPECT_THAT(calls[1].state_file, HasSubstr(R"("launchAtLogin":false)"));
}

TEST_F(Actions, BetaReachesTheUpdateFlowAfterItIsStoredAndPublished) {
  start();
  run(SetBeta{true});
  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "changed");
  EXPECT_EQ(calls[1].what, "beta true");
  EXPECT_THAT(calls[1].state_file, HasSubstr(R"("beta":true)"));
}

TEST_F(Actions, AgentContextOffForgetsTheSessionsFound) {
  start();
  agents::AgentContext found;
  found.id = "t1";
  lock()->agent_contexts.push_back(found);
  run(SetAgentContext{true});
  EXPECT_EQ(lock()->agent_contexts.size(), 1u);
  run(SetAgentContext{false});
  EXPECT_THAT(lock()->agent_contexts, IsEmpty());
  EXPECT_THAT(host->names(), ElementsAre("changed", "changed"));
  EXPECT_THAT(host->calls().back().state_file, HasSubstr(R"("agentContext":false)"));
}

TEST_F(Actions, HandOverActionsTouchNoFile) {
  make_engine();
  run(CheckUpdates{});
  run(RequestAccessibility{});
  run(RequestBrowserAccess{"org.mozilla.firefox"});
  EXPECT_THAT(host->names(), ElementsAre("check"));
  EXPECT_THAT(browser_requests, ElementsAre("org.mozilla.firefox"));
  EXPECT_EQ(window_title_requests, 1);
  EXPECT_FALSE(std::filesystem::exists(data() / "state.json"));
}

TEST_F(Actions, AllowingWindowTitlesWhereTheyNeedNothingDoesNothing) {
  make_engine();
  context->request_window_titles = {};
  run(RequestAccessibility{});
  EXPECT_THAT(host->names(), IsEmpty());
  EXPECT_EQ(window_title_requests, 0);
}

TEST_F(Actions, OpenedAddressesAreWebAddressesOnly) {
  struct Case {
    std::string name;
    std::string base;
    std::optional<std::string> connected_base;
    std::optional<std::string> pairing_url;
    engine::Action action;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"kelvo, not connected", "https://kelvo.example", {}, {}, OpenKelvo{},
       {"open https://kelvo.example"}},
      {"kelvo, connected", "https://kelvo.example", "http://127.0.0.1:9/x", {}, OpenKelvo{},
       {"open http://127.0.0.1:9/x"}},
      {"kelvo, not a web address", "file:///etc/passwd", {}, {}, OpenKelvo{}, {}},
      {"kelvo, capital scheme", "HTTPS://kelvo.example", {}, {}, OpenKelvo{}, {}},
      {"today, slashes trimmed", "https://kelvo.example//", {}, {}, OpenToday{"2025-01-31"},
       {"open https://kelvo.example/app/today?day=2025-01-31"}},
      {"today, connected", "https://kelvo.example", "https://other.example/", {},
       OpenToday{"2025-01-31"}, {"open https://other.example/app/today?day=2025-01-31"}},
      {"today, nine bytes", "https://kelvo.example", {}, {}, OpenToday{"2025-1-31"}, {}},
      {"today, other separators", "https://kelvo.example", {}, {}, OpenToday{"2025/01/31"}, {}},
      {"today, empty", "https://kelvo.example", {}, {}, OpenToday{""}, {}},
      {"today, script base", "javascript:alert(1)//", {}, {}, OpenToday{"2025-01-31"}, {}},
      {"pairing", "https://kelvo.example", {}, "https://kelvo.example/pair/AB", OpenPairing{},
       {"open https://kelvo.example/pair/AB"}},
      {"pairing, exactly http://", "https://kelvo.example", {}, "http://", OpenPairing{},
       {"open http://"}},
      {"pairing, another scheme", "https://kelvo.example", {}, "file:///etc/passwd",
       OpenPairing{}, {}},
      {"no pairing", "https://kelvo.example", {}, {}, OpenPairing{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base_url = c.base;
    make_engine([&](engine::Inner& inner) {
      if (c.connected_base) inner.store.state.connection = engine::Connection{*c.connected_base, {}, "Ada"};
      if (c.pairing_url) {
        engine::Pairing pairing;
        pairing.pairingId = "p1";
        pairing.verificationUrl = *c.pairing_url;
        inner.store.state.pairing = pairing;
      }
    });
    run(c.action);
    EXPECT_EQ(host->names(), c.opened);
    EXPECT_FALSE(std::filesystem::exists(data() / "state.json"));
  }
}

TEST_F(Actions, ClearHistoryEmptiesTheFolderAndCacheAndKeepsEverythingElse) {
  std::filesystem::create_directories(history());
  testing_support::write_text(history() / "2024-12-30.json", "[]");
  make_engine([](engine::Inner& inner) {
    inner.store.days.put_day("2024-12-31", {span("a", "org.example.a", kNow - 86'400'000, kNow - 86'000'000)});
    inner.store.dirty_days.insert("2024-12-31");
    engine::Session session;
    session.id = "s1";
    session.spans.push_back({"a", kNow - 86'400'000, kNow - 86'000'000, std::nullopt});
    inner.store.outbox.push_back(session);
  });
  run(ClearHistory{});

  EXPECT_TRUE(std::filesystem::is_directory(history()));
  EXPECT_TRUE(std::filesystem::is_empty(history()));
  struct stat st {};
  ASSERT_EQ(::stat(history().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto section = lock();
  // The publication's snapshot looks at recent days again: all of them empty now.
  for (const auto& [key, day] : section->store.days) EXPECT_THAT(day.spans, IsEmpty()) << key;
  EXPECT_THAT(section->store.dirty_days, IsEmpty());
  EXPECT_EQ(section->store.outbox.size(), 1u);
  const engine::State state = section->store.state;
  section.release();
  EXPECT_THAT(host->names(), ElementsAre("changed"));
  // state.json is written at once (the span closed last leaves it), as it stands otherwise; the
  // day that was waiting is not.
  const auto written = engine::read_state(testing_support::read_text(data() / "state.json"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, state);
  EXPECT_FALSE(std::filesystem::exists(history() / "2024-12-31.json"));
  EXPECT_FALSE(std::filesystem::exists(data() / "outbox.json"));
}

// The program runs with closed spans in its tracker: the span closed last, a split turn's parts
// that wait for the open span to reach the minimum. Their day lacks them (a full disk, or they
// were never stored). Deleted or not, then killed and started again: the start stores what the
// delete left alone, and nothing that closed before it.
TEST_F(Actions, ClearHistoryForgetsTheClosedSpansAcrossAKill) {
  const engine::Span recent = span("recent", "org.example.a", kNow - 200'000, kNow - 150'000);
  const engine::Span part = span("part", "org.example.b", kNow - 100'000, kNow - 87'000);
  // Last seen 2 s before the start, which gives it those 2 s.
  const auto continued = [&](std::int64_t length_ms) {
    engine::TrackerState tracker;
    tracker.open = span("open", "org.example.b", kNow - 4'000 - length_ms, kNow - 2'000);
    tracker.split = engine::SplitTurn{"org.example.b", 13'000, kNow - 85'000, {part}, "open"};
    return tracker;
  };
  engine::TrackerState only_recent;
  only_recent.recent = recent;
  struct Case {
    const char* name;
    engine::TrackerState tracker;
    std::vector<std::string> kept;     // stored by the start without the delete
    std::vector<std::string> deleted;  // with it
  };
  const Case cases[] = {
      {"the span closed last", only_recent, {"recent"}, {}},
      {"a split turn continued by the open span", continued(23'000), {"part", "open"}, {"open"}},
      {"... which alone is too short to keep", continued(12'000), {"part", "open"}, {}},
  };
  engine::Session session;
  session.id = "s1";
  session.spans.push_back({"earlier", kNow - 900'000, kNow - 800'000, std::nullopt});
  for (const Case& c : cases) {
    for (const bool delete_history : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (delete_history ? ", deleted" : ", kept"));
      std::filesystem::remove_all(data());
      std::filesystem::create_directories(history());
      engine::State state;
      state.tracker = c.tracker;
      state.prefs.privateApps = {"org.example.private"};
      testing_support::write_text(data() / "state.json", engine::write_state(state));
      testing_support::write_text(data() / "outbox.json", engine::write_sessions({session}));
      make_engine();
      if (delete_history) {
        engine::State expected = lock()->store.state;
        run(ClearHistory{});
        // Written by the delete: the tracker without what closed before, the rest as it was.
        const auto written = engine::read_state(testing_support::read_text(data() / "state.json"));
        ASSERT_TRUE(written) << written.error();
        expected.tracker.recent.reset();
        expected.tracker.split.reset();
        EXPECT_EQ(*written, expected);
      }

      make_engine();  // killed: the next run starts from the files
      lib::start_engine(*lock(), clock);
      std::vector<std::string> stored;
      for (const auto& s : day_file(kNow)) stored.push_back(s.id);
      EXPECT_EQ(stored, delete_history ? c.deleted : c.kept);
      auto section = lock();
      ASSERT_EQ(section->store.outbox.size(), 1u);
      EXPECT_EQ(section->store.outbox[0].id, "s1");
    }
  }
}

// A day file that cannot be written holds state.json back while it alone holds a closed span:
// once the delete has taken that day away, state.json is written all the same.
TEST_F(Actions, ClearHistoryWritesTheStateAfterAFailedDayWrite) {
  make_engine();
  // Only state.json, swapped in place, can still be written.
  std::filesystem::create_directory(history() / (store::day_key(kNow) + ".json.tmp"));
  {
    auto section = lock();
    for (const char* key : {"org.example.a", "org.example.b", "org.example.c"}) {
      for (int s = 0; s < 30; ++s) {
        engine::Observation seen;
        seen.app = "App";
        seen.bundleId = seen.key = key;
        engine::apply_observation(*section, std::move(seen), clock);
        clock += 1'000;
      }
    }
    // a and b are only in memory; b is the span closed last.
    EXPECT_FALSE(section->store.save());
    EXPECT_TRUE(section->store.dirty);
  }
  run(ClearHistory{});
  const auto written = engine::read_state(testing_support::read_text(data() / "state.json"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(written->tracker.recent);
  EXPECT_EQ(written->tracker.open->subject, "org.example.c");
  EXPECT_FALSE(lock()->store.dirty);
}

TEST_F(Actions, CancelPairingPublishesAndLeavesTheSaveToLater) {
  make_engine([](engine::Inner& inner) {
    engine::Pairing pairing;
    pairing.pairingId = "p1";
    inner.store.state.pairing = pairing;
  });
  run(CancelPairing{});
  EXPECT_FALSE(lock()->store.state.pairing);
  EXPECT_TRUE(lock()->store.dirty);
  EXPECT_THAT(host->names(), ElementsAre("changed"));
  EXPECT_FALSE(std::filesystem::exists(data() / "state.json"));
}

// The variants that go to the server, against the scripted service on loopback.
class ServerActions : public Actions {
 protected:
  void SetUp() override {
    ASSERT_NE(service.start(), 0);
    base_url = service.base_url();
  }
  void TearDown() override { service.stop(); }

  void connect_device() {
    auto section = lock();
    section->store.state.connection =
        engine::Connection{service.base_url(), engine::Device{"dev-1", "desktop", "Test", "2024-01-01T00:00:00Z"}, "Ada"};
    section->token = "tok-1";
    tokens->secret = "tok-1";
  }

  fake::Service service;
};

TEST_F(ServerActions, ConnectStoresThePairingThenOpensItsPage) {
  service.enqueue("POST", "/api/v1/pairings",
                  fake::json_reply(201, {{"pairingId", "pair-1"},
                                         {"userCode", "ABCD-EFGH"},
                                         {"verificationUrl", "https://kelvo.example/pair/ABCD"},
                                         {"pollSecret", "s3cret"},
                                         {"expiresAt", "2099-01-01T00:00:00Z"},
                                         {"intervalSeconds", 2}}));
  start();
  run(Connect{});
  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "changed");
  EXPECT_EQ(calls[1].what, "open https://kelvo.example/pair/ABCD");
  EXPECT_THAT(calls[1].state_file, HasSubstr(R"("pairingId":"pair-1")"));
  EXPECT_THAT(calls[1].state_file, testing::Not(HasSubstr("s3cret")));
}

TEST_F(ServerActions, DisconnectTellsTheServiceAndForgetsTheDevice) {
  service.enqueue("DELETE", "/api/v1/me/device", fake::json_reply(204, nullptr));
  start();
  connect_device();
  run(Disconnect{});
  EXPECT_EQ(service.requests("DELETE", "/api/v1/me/device").size(), 1u);
  EXPECT_FALSE(lock()->token);
  EXPECT_EQ(tokens->removes, 1);
  ASSERT_FALSE(host->calls().empty());
  EXPECT_THAT(host->calls().back().state_file, HasSubstr(R"("connection":null)"));
}

TEST_F(ServerActions, ServerActionsWhileNotConnectedSendNothing) {
  start();
  run(SyncNow{});
  run(LoadProjects{});
  run(AssignProject{"p1", {{"app", "org.example.editor"}}});
  EXPECT_THAT(service.requests(), IsEmpty());
  EXPECT_THAT(host->calls(), IsEmpty());
}

TEST_F(ServerActions, AssignProjectPostsRulesForTheTargetsInOrder) {
  service.set_default("POST", "/api/v1/rules",
                      fake::json_reply(201, {{"id", "r1"}, {"source", "app"}, {"pattern", "x"}, {"projectId", "p1"}}));
  service.set_default("GET", "/api/v1/projects", fake::json_reply(200, {{"projects", json::Sorted::array()}}));
  service.set_default("GET", "/api/v1/rules", fake::json_reply(200, {{"rules", json::Sorted::array()}}));
  start();
  connect_device();
  run(AssignProject{"p1", {{"app", "org.example.editor"}, {"web", "example.com"}}});
  const auto posted = service.requests("POST", "/api/v1/rules");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].body, R"({"pattern":"org.example.editor","projectId":"p1","source":"app"})");
  EXPECT_EQ(posted[1].body, R"({"pattern":"example.com","projectId":"p1","source":"web"})");
}

}  // namespace
