// Pairing end to end against the fake service: create, poll, approve, deny, expire, cancel,
// keychain failures.
#include "api/pairing.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/network.h"
#include "base/clock.h"
#include "fixture.h"
#include "store/days.h"
#include "support/day_seed.h"
#include "store/store.h"

namespace {

using api_test::kStart;
using api_test::LinkTest;
using nlohmann::json;

constexpr std::int64_t kDay = 86'400'000;
const std::string kExchange = "/api/v1/pairings/pair%201/exchange";

json create_reply(std::uint64_t interval = 0, const std::string& expires = "2099-01-01T00:00:00Z") {
  return {{"pairingId", "pair 1"},   {"userCode", "ABCD-EFGH"},
          {"verificationUrl", "https://app.kelvo.example/pair/ABCD"},
          {"pollSecret", "s3cret"}, {"expiresAt", expires},
          {"intervalSeconds", interval}};
}

json device_json(const std::string& id) {
  return {{"id", id}, {"kind", "desktop"}, {"name", "kelvo Desktop on test"}, {"createdAt", "2024-05-01T10:00:00Z"}};
}

json me_reply() {
  return {{"user", {{"name", "Ada"}, {"email", "ada@example.com"}}},
          {"device", device_json("dev-me")},
          {"settings", {{"privateDomains", json::array()}, {"flushIntervalSeconds", 120},
                        {"idleTimeoutSeconds", 300}, {"sessionGapSeconds", 600}}}};
}

engine::Span span(const std::string& id, std::int64_t start, std::int64_t end) {
  engine::Span s;
  s.id = id;
  s.subject = "subject-" + id;
  s.app = "App " + id;
  s.bundleId = "org.example." + id;
  s.startedAt = start;
  s.endedAt = end;
  return s;
}

void add_history(engine::Inner& inner, const engine::Span& s) {
  const std::string day = store::day_key(s.startedAt);
  testing_support::append_to_day(inner.store, day, s);
  inner.store.dirty_days.insert(day);
}

class PairingTest : public LinkTest {
 protected:
  // Connect with a create reply; the pairing is then pending.
  void start_pairing(std::uint64_t interval = 0, const std::string& expires = "2099-01-01T00:00:00Z") {
    service.enqueue("POST", "/api/v1/pairings", fake::json_reply(201, create_reply(interval, expires)));
    api::connect(*link);
    ASSERT_TRUE(state().pairing.has_value());
  }
};

TEST_F(PairingTest, ConnectPollApproveRebuildAndUpload) {
  make_engine([](engine::Inner& inner) {
    add_history(inner, span("too-old", kStart - 7 * kDay - 1'800'000, kStart - 7 * kDay - 60'000));
    add_history(inner, span("recent", kStart - 3 * kDay, kStart - 3 * kDay + 1'200'000));
    add_history(inner, span("today", kStart - 7'200'000, kStart - 5'400'000));
    inner.store.state.tracker.open = span("open", kStart - 60'000, kStart);
    inner.store.save();
    inner.store.days.clear();
  });
  start_pairing();

  EXPECT_EQ(host->opened(), std::vector<std::string>{"https://app.kelvo.example/pair/ABCD"});
  auto pairing = *state().pairing;
  EXPECT_EQ(pairing.intervalSeconds, 1u);  // raised from 0
  EXPECT_EQ(pairing.pollSecret, "s3cret");
  EXPECT_FALSE(pairing.error);
  EXPECT_EQ(lock()->next_poll_at, kStart);  // the unraised 0: due at once
  auto saved = store::read_file(dir_ / "data" / "state.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("pair 1"), std::string::npos);
  EXPECT_EQ(saved->find("s3cret"), std::string::npos);
  auto create = service.requests("POST", "/api/v1/pairings");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].body, R"({"client":{"kind":"desktop","name":"kelvo Desktop on test","version":"1.2.3"}})");
  EXPECT_FALSE(create[0].has_header("authorization"));

  service.enqueue("POST", kExchange, fake::json_reply(200, {{"status", "pending"}}));
  service.enqueue("POST", kExchange,
                  fake::json_reply(200, {{"status", "approved"}, {"token", "tok-new"}, {"device", device_json("dev-d")}}));
  service.enqueue("GET", "/api/v1/me", fake::json_reply(200, me_reply()));

  EXPECT_EQ(api::network_cycle(*link, clock), (api::Due{true, false, false}));
  EXPECT_EQ(lock()->next_poll_at, kStart + 1'000);
  EXPECT_EQ(api::network_cycle(*link, kStart + 999), api::Due{});

  clock = kStart + 1'000;
  EXPECT_EQ(api::network_cycle(*link, clock), (api::Due{true, false, false}));
  auto exchanges = service.requests("POST", kExchange);
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].body, R"({"pollSecret":"s3cret"})");
  EXPECT_FALSE(exchanges[0].has_header("authorization"));
  auto me = service.requests("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("authorization"), "Bearer tok-new");

  EXPECT_EQ(tokens->secret, "tok-new");
  EXPECT_EQ(token(), "tok-new");
  auto s = state();
  EXPECT_FALSE(s.pairing);
  ASSERT_TRUE(s.connection);
  EXPECT_EQ(s.connection->baseUrl, service.base_url());
  EXPECT_EQ(s.connection->device.id, "dev-me");
  EXPECT_EQ(s.connection->userName, "Ada");
  ASSERT_TRUE(s.settings);
  EXPECT_EQ(s.settings->flushIntervalSeconds, 120u);
  EXPECT_EQ(lock()->next_refresh_at, clock + 3'600'000);
  EXPECT_EQ(lock()->next_sync_at, 0);

  std::set<std::string> queued;
  for (const auto& session : outbox()) {
    for (const auto& sp : session.spans) queued.insert(sp.spanId);
  }
  EXPECT_EQ(queued, (std::set<std::string>{"recent", "today", "open"}));
  saved = store::read_file(dir_ / "data" / "state.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find("tok-new"), std::string::npos);

  // The next cycle uploads what was rebuilt, with the new token.
  service.set_default("POST", "/api/v1/activity", api_test::accepted(3));
  clock += 1'000;
  EXPECT_EQ(api::network_cycle(*link, clock), (api::Due{false, false, true}));
  auto uploads = service.requests("POST", "/api/v1/activity");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header("authorization"), "Bearer tok-new");
  EXPECT_TRUE(outbox().empty());
}

struct EndCase {
  std::string name;
  fake::Reply reply;
  std::optional<std::string> error;  // none: still pending
};

TEST_F(PairingTest, ExchangeOutcomes) {
  const std::vector<EndCase> cases = {
      {"denied", fake::json_reply(403, {{"error", {{"code", "pairing_denied"}, {"message", "No"}}}}),
       "The connection was denied."},
      {"gone without JSON", fake::text_reply(410, "Gone"), "The code expired. Start again."},
      {"another 4xx code", fake::json_reply(404, {{"error", {{"code", "not_found"}, {"message", "?"}}}}),
       "The code expired. Start again."},
      {"503 keeps polling", fake::text_reply(503, "busy"), std::nullopt},
      {"unknown status keeps polling", fake::json_reply(200, {{"status", "waiting"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_engine();
    clock = kStart;
    start_pairing(5);
    service.enqueue("POST", kExchange, c.reply);
    clock = kStart + 5'000;
    api::network_cycle(*link, clock);
    auto pairing = state().pairing;
    ASSERT_TRUE(pairing);
    EXPECT_EQ(pairing->error, c.error);
    EXPECT_EQ(pairing->pairingId, "pair 1");
    if (!c.error) {
      EXPECT_EQ(lock()->next_poll_at, clock + 5'000);
    } else {
      EXPECT_EQ(api::network_cycle(*link, clock + 60'000), api::Due{});  // polling stopped
    }
    EXPECT_FALSE(token());
  }
}

TEST_F(PairingTest, LocalExpiryFailsWithoutARequest) {
  make_engine();
  start_pairing(1, "2023-11-14T22:13:21Z");  // one second after the start
  clock = kStart + 1'000;                    // exactly the expiry: still live
  service.enqueue("POST", kExchange, fake::json_reply(200, {{"status", "pending"}}));
  api::network_cycle(*link, clock);
  EXPECT_FALSE(state().pairing->error);
  clock = kStart + 2'001;
  api::network_cycle(*link, clock);
  EXPECT_EQ(state().pairing->error, "The code expired. Start again.");
  EXPECT_EQ(service.requests("POST", kExchange).size(), 1u);
}

TEST_F(PairingTest, ConnectWhileLiveOnlyReopensAndAFailedCreateIsReported) {
  make_engine();
  start_pairing();
  api::connect(*link);
  EXPECT_EQ(service.requests("POST", "/api/v1/pairings").size(), 1u);
  EXPECT_EQ(host->opened().size(), 2u);

  api::fail_pairing(*link, "The code expired. Start again.", *state().pairing);
  service.enqueue("POST", "/api/v1/pairings", fake::json_reply(500, {{"error", {{"code", "x"}, {"message", "Down"}}}}));
  clock += 10;
  api::connect(*link);
  auto s = state();
  EXPECT_EQ(s.sync.lastError, "Could not reach kelvo: Down");
  EXPECT_EQ(s.sync.lastErrorAt, clock);
  EXPECT_EQ(s.pairing->error, "The code expired. Start again.");  // left as it was
}

// Where no browser can be opened the snapshot carries the log-in page's address while the
// pairing runs, for the sign-in area to show; an open that works later clears it.
TEST_F(PairingTest, WithoutABrowserTheSnapshotCarriesTheAddress) {
  make_engine();
  host->no_browser = true;
  start_pairing();
  const std::string url = state().pairing->verificationUrl;
  ASSERT_FALSE(url.empty());
  const auto unopened = [&] {
    auto section = lock();
    return engine::to_json(engine::Shared::snapshot(*section, clock));
  };
  EXPECT_EQ(unopened()["unopenedUrl"], url);
  host->no_browser = false;
  api::connect(*link);  // "Open the page again"
  EXPECT_FALSE(unopened().contains("unopenedUrl"));
  host->no_browser = true;
  api::connect(*link);
  EXPECT_EQ(unopened()["unopenedUrl"], url);
  api::cancel_pairing(link->engine, clock);
  EXPECT_FALSE(unopened().contains("unopenedUrl"));
}

TEST_F(PairingTest, CancelDuringAHeldExchangeDropsTheApproval) {
  make_engine();
  start_pairing();
  service.enqueue("POST", kExchange,
                  fake::held(fake::json_reply(200, {{"status", "approved"}, {"token", "tok-late"},
                                                    {"device", device_json("d")}})));
  std::thread cycle([&] { api::network_cycle(*link, kStart); });
  ASSERT_TRUE(service.wait_for_held(1));
  api::cancel_pairing(link->engine, kStart);
  service.release();
  cycle.join();

  EXPECT_FALSE(state().pairing);
  EXPECT_FALSE(state().connection);
  EXPECT_FALSE(token());
  EXPECT_EQ(tokens->stores, 0);
  EXPECT_TRUE(service.requests("GET", "/api/v1/me").empty());
}

TEST_F(PairingTest, FailingALaterPairingLeavesTheNewOneAlone) {
  make_engine();
  start_pairing();
  const engine::Pairing polled = *state().pairing;
  {
    auto section = lock();
    section->store.state.pairing->pairingId = "pair 2";  // replaced while the old one was polled
  }
  api::fail_pairing(*link, "The code expired. Start again.", polled);
  EXPECT_EQ(state().pairing->pairingId, "pair 2");
  EXPECT_FALSE(state().pairing->error);
}

TEST_F(PairingTest, KeychainFailureForgetsTheDeviceAgain) {
  struct Case {
    std::string name;
    bool available;
    std::optional<std::string> store_error;
    api::TokenError::Kind kind;
    std::string message;
  };
  using Kind = api::TokenError::Kind;
  const std::string missing = "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d";
  const std::vector<Case> cases = {
      {"no keychain", false, std::nullopt, Kind::Failed, "The system keychain is not available."},
      {"store error", true, "collection is locked", Kind::Failed,
       "Could not store the token in the keychain: collection is locked"},
      {"no default keyring", true, missing, Kind::NoKeyring,
       "Could not store the token in the keychain: there is no default keyring to keep it in. Create one in your "
       "keyring app (such as Passwords and Keys), then log in again."},
      {"locked default keyring", true, "Cannot create an item in a locked collection", Kind::KeyringLocked,
       "Could not store the token in the keychain: the default keyring is locked. Unlock it in your keyring app "
       "(such as Passwords and Keys), then log in again. The keyring said: \u201cCannot create an item in a "
       "locked collection\u201d."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_engine();
    service.clear_requests();
    tokens->available = c.available;
    tokens->store_error = c.store_error;
    tokens->store_error_kind = c.kind;
    start_pairing();
    service.enqueue("POST", kExchange,
                    fake::json_reply(200, {{"status", "approved"}, {"token", "tok-k"}, {"device", device_json("d")}}));
    service.enqueue("DELETE", "/api/v1/me/device", fake::text_reply(204, ""));
    api::network_cycle(*link, clock);

    auto s = state();
    ASSERT_TRUE(s.pairing);
    EXPECT_EQ(s.pairing->error, c.message);
    EXPECT_FALSE(s.connection);
    EXPECT_FALSE(token());
    auto deletes = service.requests("DELETE", "/api/v1/me/device");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].header("authorization"), "Bearer tok-k");
    EXPECT_TRUE(service.requests("GET", "/api/v1/me").empty());
  }
}

TEST_F(PairingTest, ApprovalWhoseAccountFetchFailsStillConnects) {
  make_engine();
  start_pairing();
  service.enqueue("POST", kExchange,
                  fake::json_reply(200, {{"status", "approved"}, {"token", "tok-a"}, {"device", device_json("dev-d")}}));
  service.enqueue("GET", "/api/v1/me", fake::text_reply(502, "bad gateway"));
  api::network_cycle(*link, clock);
  auto s = state();
  ASSERT_TRUE(s.connection);
  EXPECT_EQ(s.connection->device.id, "dev-d");
  EXPECT_EQ(s.connection->userName, "");
  EXPECT_FALSE(s.settings);
  EXPECT_FALSE(s.sync.lastError);
  EXPECT_EQ(lock()->next_refresh_at, 0);
  EXPECT_EQ(api::network_cycle(*link, clock + 1).refresh, true);
}

TEST(PairingLiveness, Rfc3339Forms) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"2023-11-14T22:13:20Z", 1'700'000'000'000},
      {"2023-11-14t22:13:20.123456z", 1'700'000'000'123},
      {"2023-11-14 22:13:20.5Z", 1'700'000'000'500},
      {"2023-11-15T00:13:20+02:00", 1'700'000'000'000},
      {"2023-11-14T21:13:20-01:00", 1'700'000'000'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2023-11-14T24:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-11-14T22:13:20+0200", std::nullopt},
      {"2023-11-14", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(api::parse_rfc3339_ms(c.text), c.ms) << c.text;

  engine::Pairing p;
  p.expiresAt = "whenever";
  EXPECT_TRUE(api::pairing_is_live(p, INT64_MAX));  // unreadable: never expires locally
  p.expiresAt = "2023-11-14T22:13:20Z";
  EXPECT_TRUE(api::pairing_is_live(p, kStart));
  EXPECT_FALSE(api::pairing_is_live(p, kStart + 1));
  p.error = "x";
  EXPECT_FALSE(api::pairing_is_live(p, 0));
}

}  // namespace
