// The network loop's decisions, the account refresh, sign-out on 401 and disconnect.
#include "api/account.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "api/network.h"
#include "fixture.h"

namespace {

using api_test::kStart;
using api_test::LinkTest;
using api_test::make_session;
using nlohmann::json;

json me_reply(const std::string& name = "Grace") {
  return {{"user", {{"name", name}}},
          {"device", {{"id", "dev-2"}, {"kind", "desktop"}, {"name", "Laptop"}, {"createdAt", "2024-01-01T00:00:00Z"}}},
          {"settings", {{"privateDomains", {"bank.example"}}, {"flushIntervalSeconds", 60},
                        {"idleTimeoutSeconds", 300}, {"sessionGapSeconds", nullptr}}}};
}

json error_body(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

class AccountTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    make_engine();
  }
};

TEST_F(AccountTest, ConnectedStartRefreshesThenUploads) {
  connect_device();
  service.enqueue("GET", "/api/v1/me", fake::json_reply(200, me_reply()));
  auto due = api::network_cycle(*link, kStart);
  EXPECT_EQ(due, (api::Due{false, true, true}));
  auto s = state();
  EXPECT_EQ(s.connection->userName, "Grace");
  EXPECT_EQ(s.connection->device.id, "dev-2");
  EXPECT_EQ(s.connection->baseUrl, service.base_url());
  EXPECT_EQ(s.settings->privateDomains, std::vector<std::string>{"bank.example"});
  EXPECT_FALSE(s.settings->sessionGapSeconds);
  EXPECT_EQ(lock()->next_refresh_at, kStart + 3'600'000);
  EXPECT_EQ(lock()->next_sync_at, kStart + 60'000);  // max(60, 30) s
  EXPECT_EQ(service.requests("GET", "/api/v1/me")[0].header("authorization"), "Bearer tok-1");
}

TEST_F(AccountTest, WhatTheLoopFindsDue) {
  EXPECT_EQ(api::network_cycle(*link, kStart), api::Due{});  // not connected, no pairing
  {
    auto section = lock();
    section->store.state.connection = engine::Connection{service.base_url(), {}, ""};  // no token
  }
  EXPECT_EQ(api::network_cycle(*link, kStart), api::Due{});
  EXPECT_TRUE(service.requests().empty());

  connect_device();
  {
    auto section = lock();
    section->next_refresh_at = kStart + 10;
    section->next_sync_at = kStart + 10;
    section->flush_at = kStart + 5;
  }
  EXPECT_EQ(api::network_cycle(*link, kStart + 4), api::Due{});
  service.set_default("POST", "/api/v1/activity", api_test::accepted());
  EXPECT_EQ(api::network_cycle(*link, kStart + 5), (api::Due{false, false, true}));
  EXPECT_FALSE(lock()->flush_at);
}

// The loop sleeps until the earliest step that can fall due; the same rules as the cycle's.
TEST_F(AccountTest, NextStepIsTheEarliestThatCanFallDue) {
  engine::Pairing pending;
  pending.pairingId = "p-1";
  engine::Pairing failed = pending;
  failed.error = "expired";
  struct Case {
    const char* name;
    bool connected;
    std::optional<engine::Pairing> pairing;
    std::optional<std::int64_t> flush_at;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"neither paired nor pairing", false, std::nullopt, kStart + 1, std::nullopt},
      {"a pairing under way: its poll", false, pending, std::nullopt, kStart + 30},
      {"a failed pairing is not polled", false, failed, std::nullopt, std::nullopt},
      {"connected: the sooner of refresh and sync", true, std::nullopt, std::nullopt, kStart + 20},
      {"connected: a flush brings the upload forward", true, std::nullopt, kStart + 5, kStart + 5},
      {"connected with a pairing: the soonest of all", true, pending, std::nullopt, kStart + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = lock();
    section->store.state.connection.reset();
    section->token.reset();
    if (c.connected) {
      section->store.state.connection = engine::Connection{service.base_url(), {}, "Ada"};
      section->token = "tok-1";
    }
    section->store.state.pairing = c.pairing;
    section->flush_at = c.flush_at;
    section->next_poll_at = kStart + 30;
    section->next_refresh_at = kStart + 40;
    section->next_sync_at = kStart + 20;
    EXPECT_EQ(api::next_network_step(*section), c.expected);
  }
}

// A sleeping loop is woken by the section that makes work due sooner than it planned, and by
// no other.
TEST_F(AccountTest, AlarmWakesTheLoopWhenWorkFallsDue) {
  auto alarm = std::make_shared<engine::Alarm>(api::next_network_step);
  {
    auto section = lock();
    section->network_alarm = alarm;
    alarm->plan(*section);  // not connected: nothing can fall due
  }
  std::atomic<bool> woke = false;
  std::thread loop([&] {
    alarm->wait([] { return kStart; }, std::chrono::steady_clock::now());
    woke = true;
  });
  lock()->idle = true;  // a section that brings no work
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke);
  {
    auto section = lock();
    section->store.state.connection = engine::Connection{service.base_url(), {}, "Ada"};
    section->token = "tok-1";
    section->next_sync_at = kStart;  // due now
  }
  loop.join();
  EXPECT_TRUE(woke);
}

// The wall clock steps back two hours while the loop sleeps for an upload due in 300 ms: the
// section that follows the step moves the due time with it, and the loop wakes on time rather
// than two hours later.
TEST_F(AccountTest, AlarmKeepsItsIntervalWhenTheClockStepsBack) {
  auto alarm = std::make_shared<engine::Alarm>(api::next_network_step);
  const auto began = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset = 0;
  const auto wall = [&] {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    return kStart + offset.load() + passed.count();
  };
  const auto mono = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  };
  {
    auto section = lock();
    section->store.state.connection = engine::Connection{service.base_url(), {}, "Ada"};
    section->token = "tok-1";
    section->next_sync_at = kStart + 300;
    section->next_refresh_at = kStart + 3'600'000;
    section->network_alarm = alarm;
    engine::follow_clock(*section, {wall(), mono()});
    alarm->plan(*section);
  }
  std::atomic<bool> woke = false;
  std::thread loop([&] {
    alarm->wait(wall, std::chrono::steady_clock::now());
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  offset = -7'200'000;
  engine::follow_clock(*lock(), {wall(), mono()});  // the observer's next section
  for (int i = 0; i < 40 && !woke; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(woke);
  if (!woke) {
    lock()->next_sync_at = 0;  // lets the loop end
  }
  loop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

TEST_F(AccountTest, SyncNowWhileNotConnectedSendsNothing) {
  {
    auto section = lock();
    section->store.state.connection = engine::Connection{service.base_url(), {}, "Ada"};
    section->store.outbox.push_back(make_session("kept"));
  }
  api::sync_now(*link);
  EXPECT_TRUE(service.requests().empty());
  auto s = state();
  EXPECT_FALSE(s.sync.lastError);
  EXPECT_TRUE(s.connection);
  EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(AccountTest, FailedRefreshIsReportedAndRetriedAMinuteLater) {
  connect_device();
  {
    auto section = lock();
    section->store.state.sync.lastOkAt = kStart - 5;
  }
  struct Case {
    fake::Reply reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {fake::json_reply(503, error_body("down", "Maintenance")), "Maintenance"},
      {fake::json_reply(200, [] { auto m = me_reply(); m["settings"] = nullptr; return m; }()),
       "Unexpected answer from kelvo: struct MeResponse: struct TrackerSettings: settings: not an object"},
  };
  for (const auto& c : cases) {
    service.enqueue("GET", "/api/v1/me", c.reply);
    clock += 1'000;
    api::refresh_account(*link);
    auto s = state();
    EXPECT_EQ(s.sync.lastError, c.message);
    EXPECT_EQ(s.sync.lastErrorAt, clock);
    EXPECT_EQ(s.sync.lastOkAt, kStart - 5);
    EXPECT_EQ(lock()->next_refresh_at, clock + 60'000);
    EXPECT_TRUE(token());
  }
  // A later success does not clear the message.
  service.enqueue("GET", "/api/v1/me", fake::json_reply(200, me_reply()));
  api::refresh_account(*link);
  EXPECT_TRUE(state().sync.lastError);
}

TEST_F(AccountTest, UnauthorizedSignsOutWithoutTellingTheService) {
  connect_device();
  {
    auto section = lock();
    section->store.outbox.push_back(make_session("queued"));
    section->store.state.settings = engine::TrackerSettings{};
    section->projects = api::ProjectCache{};
    section->store.state.pairing = engine::Pairing{"p", "", "C", "https://x.example", "2099-01-01T00:00:00Z", 1, "old"};
  }
  service.enqueue("GET", "/api/v1/me", fake::json_reply(401, error_body("unauthorized", "Token revoked")));
  api::refresh_account(*link);

  auto s = state();
  EXPECT_FALSE(token());
  EXPECT_FALSE(tokens->secret);
  EXPECT_FALSE(s.connection);
  EXPECT_FALSE(s.settings);
  EXPECT_FALSE(lock()->projects);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(s.sync.lastError, "Signed out by kelvo. Connect again.");
  EXPECT_EQ(s.sync.lastErrorAt, clock);
  EXPECT_FALSE(s.sync.lastOkAt);
  EXPECT_TRUE(s.pairing);  // left as it was
  EXPECT_TRUE(service.requests("DELETE", "/api/v1/me/device").empty());
}

TEST_F(AccountTest, ALate401ForAReplacedTokenChangesNothing) {
  connect_device("tok-old");
  service.enqueue("GET", "/api/v1/me",
                  fake::held(fake::json_reply(401, error_body("unauthorized", "Token revoked"))));
  std::thread refresh([&] { api::refresh_account(*link); });
  ASSERT_TRUE(service.wait_for_held(1));
  {
    auto section = lock();
    section->token = "tok-new";  // a new pairing was approved meanwhile
    section->store.outbox.push_back(make_session("new"));
  }
  tokens->secret = "tok-new";
  service.release();
  refresh.join();

  EXPECT_EQ(token(), "tok-new");
  EXPECT_EQ(tokens->secret, "tok-new");
  EXPECT_EQ(tokens->removes, 0);
  EXPECT_TRUE(state().connection);
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_FALSE(state().sync.lastError);
}

TEST_F(AccountTest, DisconnectTellsTheServiceOnlyWhenConnected) {
  connect_device();
  {
    auto section = lock();
    section->store.outbox.push_back(make_session("queued"));
    section->store.state.sync.lastOkAt = 1;
  }
  service.enqueue("DELETE", "/api/v1/me/device", fake::json_reply(500, {}));  // ignored
  api::disconnect(*link, /*notify=*/true);
  auto deletes = service.requests("DELETE", "/api/v1/me/device");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].header("authorization"), "Bearer tok-1");
  EXPECT_FALSE(token());
  EXPECT_FALSE(tokens->secret);
  EXPECT_FALSE(state().connection);
  EXPECT_EQ(state().sync, engine::SyncStatus{});
  EXPECT_TRUE(outbox().empty());

  // Not connected: nothing is sent, the item is still deleted, a missing one without a word.
  service.clear_requests();
  api::disconnect(*link, /*notify=*/true);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(tokens->removes, 2);
  EXPECT_FALSE(state().sync.lastError);
}

}  // namespace
