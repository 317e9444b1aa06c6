// The activity upload: the wire form, the batches, the replies and what leaves the outbox.
#include "api/upload.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "engine/tracker.h"
#include "fixture.h"

namespace {

using api_test::accepted;
using api_test::kStart;
using api_test::LinkTest;
using api_test::make_session;
using engine::ActivityKind;
using nlohmann::json;

std::size_t size_of(const engine::Session& s) {
  std::string text;
  return api::write_activity_session(api::to_activity_session(s), text);
}

// A session whose written size is exactly `target` bytes (the uncut id takes up the rest).
engine::Session session_of_size(const std::string& id, std::size_t target) {
  engine::Session s = make_session(id, 0);
  const engine::SessionSpan span{"span", kStart, kStart + 1, std::string(300, 't')};
  s.spans = {span};
  const std::size_t one = size_of(s);
  s.spans.push_back(span);
  const std::size_t each = size_of(s) - one;  // every further span, with its comma
  s.spans.assign(1 + (target - 500 - one) / each, span);
  s.id += std::string(target - size_of(s), 'x');
  return s;
}

std::vector<std::size_t> session_counts(const std::vector<fake::Recorded>& requests) {
  std::vector<std::size_t> out;
  for (const auto& r : requests) out.push_back(json::parse(r.body)["sessions"].size());
  return out;
}

TEST(UploadWireForm, GoldenBodies) {
  engine::SessionSpan span{"s1", 1'700'000'000'123, 1'700'000'060'000, "Span title"};
  const std::string times = R"("endedAt":"2023-11-14T22:14:20.000Z","startedAt":"2023-11-14T22:13:20.123Z")";

  engine::Session web = make_session("w1", 0);
  web.kind = ActivityKind::Web;
  web.app = "Browser";
  web.bundleId = "org.example.browser";
  web.browser = true;
  web.context.category = "dev";
  web.context.label = "acme/app #7";
  web.context.web = engine::WebContext{"https://git.example/acme/app/pull/7", "git.example", "review", "acme",
                                       "app", "acme/app", "git.example/acme/app",
                                       engine::WebItem{"pr", "7", "Fix it"}};
  web.spans = {span};

  engine::Session private_web = web;
  private_web.id = "w2";
  private_web.is_private = true;
  private_web.context.web->url = "http://user:pw@Bank.Example:8080/acct?id=9#x";

  engine::Session private_unknown = private_web;
  private_unknown.id = "w3";
  private_unknown.context = {};

  engine::Session code = make_session("c1", 0);
  code.kind = ActivityKind::Code;
  code.app = "Code";
  code.bundleId = "org.example.code";
  code.context.category = "coding";
  code.context.label = "app";
  code.context.code = engine::CodeInfo{"acme/app", "git.example/acme/app", "main", "/home/a/app"};
  code.spans = {span};

  engine::Session private_code = code;
  private_code.id = "c2";
  private_code.is_private = true;

  engine::Session browser_app = make_session("a1", 0);
  browser_app.app = std::string(90, 'B');
  browser_app.browser = true;
  browser_app.context.label = std::string(250, 'L');  // not sent for kind app
  browser_app.spans = {span};

  engine::Session long_label = web;
  long_label.id = "w4";
  long_label.browser = false;
  long_label.context = {};
  long_label.context.label = std::string(250, 'l');

  const std::string expected =
      R"({"sessions":[)"
      R"({"app":"Browser","desktop":{"bundleId":"org.example.browser","category":"dev"},"id":"w1","kind":"web",)"
      R"("label":"acme/app #7","spans":[{)" + times + R"(,"title":"Span title"}],)"
      R"("web":{"category":"review","item":{"key":"7","title":"Fix it","type":"pr"},"project":"app",)"
      R"("projectKey":"acme/app","remote":"git.example/acme/app","site":"git.example",)"
      R"("url":"https://git.example/acme/app/pull/7","workspace":"acme"}},)"
      R"({"app":"Browser","desktop":{"bundleId":"org.example.browser","category":"dev"},"id":"w2","kind":"web",)"
      R"("spans":[{)" + times + R"(}],"web":{"url":"https://bank.example/"}},)"
      R"({"app":"Browser","desktop":{"bundleId":"org.example.browser"},"id":"w3","kind":"web",)"
      R"("spans":[{)" + times + R"(}],"web":{"url":"https://private.invalid/"}},)"
      R"({"app":"Code","code":{"branch":"main","remote":"git.example/acme/app","repo":"acme/app"},)"
      R"("desktop":{"bundleId":"org.example.code","category":"coding","path":"/home/a/app","project":"acme/app"},)"
      R"("id":"c1","kind":"code","label":"app","spans":[{)" + times + R"(,"title":"Span title"}]},)"
      R"({"app":"Code","code":{},"desktop":{"bundleId":"org.example.code","category":"coding"},)"
      R"("id":"c2","kind":"code","spans":[{)" + times + R"(}]},)"
      R"({"app":")" + std::string(79, 'B') + R"(…","desktop":{"bundleId":"org.example.editor"},"id":"a1","kind":"app",)"
      R"("spans":[{)" + times + R"(}]},)"
      R"({"app":"Browser","desktop":{"bundleId":"org.example.browser"},"id":"w4","kind":"web",)"
      R"("label":")" + std::string(199, 'l') + R"(…","spans":[{)" + times + R"(,"title":"Span title"}],"web":{"url":""}})"
      R"(]})";

  auto pass = api::build_pass({web, private_web, private_unknown, code, private_code, browser_app, long_label},
                              api::kPushBudgetBytes, api::kPushLimitSessions);
  ASSERT_EQ(pass.bodies.size(), 1u);
  EXPECT_EQ(pass.bodies[0], expected);
  EXPECT_EQ(pass.taken.size(), 7u);
}

TEST(UploadBatches, SessionLimitAndByteBudget) {
  std::vector<engine::Session> outbox;
  for (int i = 0; i < 250; ++i) outbox.push_back(make_session("s" + std::to_string(i)));
  auto pass = api::build_pass(outbox, api::kPushBudgetBytes, api::kPushLimitSessions);
  ASSERT_EQ(pass.taken.size(), 200u);
  EXPECT_EQ(json::parse(pass.bodies.at(0))["sessions"].size(), 200u);
  EXPECT_EQ(pass.taken.back().id, "s199");

  // Three equal sessions: the budget holds two exactly when 20 + 2 (s + 1) fits.
  std::vector<engine::Session> three = {make_session("a", 30), make_session("b", 30), make_session("c", 30)};
  const std::size_t s = size_of(three[0]);
  ASSERT_EQ(size_of(three[1]), s);
  EXPECT_EQ(api::build_pass(three, 20 + 2 * (s + 1), 200).taken.size(), 2u);
  EXPECT_EQ(api::build_pass(three, 20 + 2 * (s + 1) - 1, 200).taken.size(), 1u);
  // The body is made of the measured texts: its length is the estimate less the slack.
  auto two = api::build_pass(three, 20 + 2 * (s + 1), 200);
  EXPECT_EQ(two.bodies[0].size(), std::string(R"({"sessions":[]})").size() + 2 * s + 1);
}

TEST(UploadBatches, ALargeFirstSessionTravelsAloneUncut) {
  const std::size_t budget = api::kPushBudgetBytes;
  std::vector<engine::Session> outbox = {session_of_size("A", 799'990), session_of_size("B", 799'990)};
  ASSERT_EQ(size_of(outbox[0]), 799'990u);
  auto pass = api::build_pass(outbox, budget, 200);
  ASSERT_EQ(pass.taken.size(), 1u);
  ASSERT_EQ(pass.bodies.size(), 1u);
  EXPECT_EQ(json::parse(pass.bodies[0])["sessions"][0]["spans"].size(), outbox[0].spans.size());
  pass = api::build_pass({outbox[1]}, budget, 200);
  EXPECT_EQ(pass.taken.size(), 1u);
  EXPECT_EQ(pass.bodies.size(), 1u);
}

TEST(UploadBatches, AnOversizedFirstSessionIsCutIntoRunsOfItsSpans) {
  engine::Session big = make_session("big", 40);
  big.spans[25].title = std::string(300, 'T');  // one span larger than the others
  engine::Session next = make_session("next", 1);
  const std::size_t budget = size_of(big) / 3;
  auto pass = api::build_pass({big, next}, budget, 200);
  ASSERT_EQ(pass.taken.size(), 1u);
  EXPECT_EQ(pass.taken[0].id, "big");
  ASSERT_GE(pass.bodies.size(), 3u);

  std::size_t span_index = 0;
  const auto wire = api::to_activity_session(big);
  for (const auto& body : pass.bodies) {
    auto parsed = json::parse(body)["sessions"];
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["id"], "big");
    EXPECT_GE(parsed[0]["spans"].size(), 1u);
    for (const auto& sp : parsed[0]["spans"]) {
      EXPECT_EQ(sp["startedAt"], wire.spans.at(span_index).startedAt);
      ++span_index;
    }
    EXPECT_LE(body.size(), budget);
  }
  EXPECT_EQ(span_index, big.spans.size());

  // A single span above the budget still goes, in a part of its own.
  engine::Session lone = make_session("lone", 3);
  lone.spans[1].title = std::string(300, 'x');
  auto tiny = api::build_pass({lone}, 300, 200);
  EXPECT_EQ(tiny.bodies.size(), 3u);
}

TEST(UploadOutbox, RemovesOnlyWhatWasSentUnchanged) {
  std::vector<engine::Session> outbox = {make_session("a"), make_session("b"), make_session("c"), make_session("d")};
  engine::Session changed = outbox[1];
  changed.spans[0].endedAt += 1;
  std::vector<engine::Session> sent = {outbox[0], changed, outbox[2]};
  api::remove_sent_sessions(outbox, {"d"}, sent);
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0].id, "b");
  EXPECT_TRUE(api::contains_equal_session(changed, sent));
  EXPECT_FALSE(api::contains_equal_session(outbox[0], sent));
}

class UploadTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    make_engine();
    connect_device();
  }
  void fill(int n) {
    auto section = lock();
    for (int i = 0; i < n; ++i) section->store.outbox.push_back(make_session("s" + std::to_string(i)));
  }
  std::vector<fake::Recorded> uploads() { return service.requests("POST", "/api/v1/activity"); }
};

TEST_F(UploadTest, TimersMoveAndSaturateEvenWithNothingToSend) {
  struct Case {
    std::optional<std::uint64_t> flush_seconds;
    std::int64_t next;
  };
  const std::vector<Case> cases = {
      {std::nullopt, kStart + 60'000},
      {10, kStart + 30'000},
      {120, kStart + 120'000},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    {
      auto section = lock();
      section->flush_at = kStart;
      if (c.flush_seconds) {
        section->store.state.settings = engine::TrackerSettings{{}, *c.flush_seconds, 300, std::nullopt};
      } else {
        section->store.state.settings.reset();
      }
    }
    api::push_activity(*link);
    EXPECT_EQ(lock()->next_sync_at, c.next);
    EXPECT_FALSE(lock()->flush_at);
  }
  EXPECT_TRUE(uploads().empty());
}

TEST_F(UploadTest, PassesFollowUntilTheOutboxIsDelivered) {
  fill(450);
  service.set_default("POST", "/api/v1/activity", accepted());
  clock += 7;
  api::push_activity(*link);
  EXPECT_EQ(session_counts(uploads()), (std::vector<std::size_t>{200, 200, 50}));
  EXPECT_EQ(uploads()[0].header("authorization"), "Bearer tok-1");
  EXPECT_TRUE(outbox().empty());
  auto sync = state().sync;
  EXPECT_EQ(sync.lastOkAt, clock);
  EXPECT_FALSE(sync.lastError);
  EXPECT_FALSE(sync.lastErrorAt);
}

TEST_F(UploadTest, TooLargeRepliesHalveDownToTheSkip) {
  fill(300);
  service.set_default("POST", "/api/v1/activity", fake::text_reply(413, "Payload Too Large"));
  api::push_activity(*link);
  auto counts = session_counts(uploads());
  ASSERT_EQ(counts.size(), 30u);
  EXPECT_EQ(std::vector<std::size_t>(counts.begin(), counts.begin() + 14),
            (std::vector<std::size_t>{200, 100, 50, 25, 12, 6, 3, 1, 1, 1, 1, 1, 1, 200}));
  // Passes 13 and 26 skipped the front session each time.
  auto left = outbox();
  ASSERT_EQ(left.size(), 298u);
  EXPECT_EQ(left.front().id, "s2");
  EXPECT_EQ(state().sync.lastError, "kelvo did not accept one session, it was skipped: HTTP 413");
  EXPECT_FALSE(state().sync.lastOkAt);
}

TEST_F(UploadTest, RejectionsKeepTheFutureAndDropTheRest) {
  fill(3);
  service.enqueue("POST", "/api/v1/activity",
                  fake::json_reply(200, {{"accepted", 1},
                                         {"rejected", {{{"id", "s0"}, {"code", "in_future"}},
                                                       {{"id", "s1"}, {"code", "invalid"}}}}}));
  api::push_activity(*link);
  EXPECT_EQ(uploads().size(), 1u);
  auto left = outbox();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "s0");
  auto sync = state().sync;
  EXPECT_EQ(sync.lastError, api::kClockAheadMessage);
  EXPECT_EQ(sync.lastOkAt, clock);
  EXPECT_EQ(sync.lastErrorAt, clock);
}

TEST_F(UploadTest, AFailureInTheMiddleOfACutSessionRemovesNothing) {
  {
    auto section = lock();
    section->store.outbox.push_back(session_of_size("huge", 2'000'000));
    section->store.outbox.push_back(make_session("small"));
  }
  service.enqueue("POST", "/api/v1/activity", accepted());
  service.enqueue("POST", "/api/v1/activity", fake::json_reply(500, {{"error", {{"code", "boom"}, {"message", "Server fell over"}}}}));
  api::push_activity(*link);
  EXPECT_EQ(uploads().size(), 2u);  // the third part is not sent
  EXPECT_EQ(outbox().size(), 2u);
  EXPECT_EQ(state().sync.lastError, "Server fell over");

  // With every part answered the session leaves; a rejection in any part would remove it too.
  service.clear_requests();
  service.set_default("POST", "/api/v1/activity", accepted());
  api::push_activity(*link);
  EXPECT_EQ(session_counts(uploads()), (std::vector<std::size_t>{1, 1, 1, 1}));
  EXPECT_TRUE(outbox().empty());
}

TEST_F(UploadTest, AnUnreadableSuccessBodyIsAFailureThatNamesTheRecord) {
  fill(2);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "accepted: missing"},
      {R"({"accepted":1,"accepted":2})", "member given twice: /accepted"},
      {"<html>ok</html>", "not a single JSON value"},
  };
  for (const auto& [body, reason] : cases) {
    SCOPED_TRACE(body);
    service.enqueue("POST", "/api/v1/activity", fake::text_reply(200, body));
    api::push_activity(*link);
    EXPECT_EQ(outbox().size(), 2u);
    EXPECT_EQ(state().sync.lastError, "Unexpected answer from kelvo: struct PushActivityResponse: " + reason);
  }
}

TEST_F(UploadTest, ASessionExtendedDuringTheRequestStays) {
  fill(3);
  service.enqueue("POST", "/api/v1/activity", fake::held(accepted(3)));
  std::thread push([&] { api::push_activity(*link); });
  ASSERT_TRUE(service.wait_for_held(1));
  {
    auto section = lock();
    engine::Session longer = section->store.outbox[1];
    longer.spans.back().endedAt += 1'000;
    engine::upsert_outbox(section->store, {longer});
  }
  service.release();
  push.join();
  auto left = outbox();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "s1");
  EXPECT_EQ(left[0].spans.back().endedAt, make_session("s1").spans.back().endedAt + 1'000);
}

TEST_F(UploadTest, UnauthorizedEndsTheLink) {
  fill(2);
  service.enqueue("POST", "/api/v1/activity", fake::json_reply(401, {{"error", {{"code", "unauthorized"}, {"message", "No"}}}}));
  api::push_activity(*link);
  EXPECT_FALSE(token());
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(state().sync.lastError, "Signed out by kelvo. Connect again.");
}

}  // namespace
