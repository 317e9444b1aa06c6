#include "base/state.h"

#include <gtest/gtest.h>

namespace {

using engine::read_state;
using engine::write_state;

TEST(State, EmptyObjectIsTheDefaultState) {
  auto state = read_state("{}");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, engine::State{});
  EXPECT_EQ(write_state(*state),
            R"({"tracker":{"open":null,"recent":null},"sessions":{"open":[],"carry":{}},"prefs":{"paused":false,"privateApps":[],"launchAtLogin":true,"beta":false,"agentContext":true},"connection":null,"pairing":null,"settings":null,"sync":{}})");
}

TEST(State, FullFormRoundTripsAndDropsThePollSecret) {
  const std::string in =
      R"({"sync":{"lastOkAt":5,"lastError":"e","lastErrorAt":-6},"settings":{"privateDomains":["bank.example"],"flushIntervalSeconds":60,"idleTimeoutSeconds":300},"pairing":{"pairingId":"p","pollSecret":"secret","userCode":"ABCD-1234","verificationUrl":"https://x/v","expiresAt":"2026-01-01T00:00:00Z","intervalSeconds":5,"error":null},"connection":{"baseUrl":"https://api.x","device":{"id":"d","kind":"desktop","name":"n","createdAt":"c"},"userName":""},"prefs":{"paused":true},"sessions":{"carry":{"b":["s2",9],"a":["s1",-3],"b":["s3",10]}},"tracker":{"open":null},"unknown":[1]})";
  auto state = read_state(in);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->pairing->pollSecret, "secret");
  EXPECT_EQ(state->sessions.carry.at("b").span_id, "s3");
  EXPECT_EQ(write_state(*state),
            R"({"tracker":{"open":null,"recent":null},"sessions":{"open":[],"carry":{"a":["s1",-3],"b":["s3",10]}},"prefs":{"paused":true,"privateApps":[],"launchAtLogin":true,"beta":false,"agentContext":true},"connection":{"baseUrl":"https://api.x","device":{"id":"d","kind":"desktop","name":"n","createdAt":"c"},"userName":""},"pairing":{"pairingId":"p","userCode":"ABCD-1234","verificationUrl":"https://x/v","expiresAt":"2026-01-01T00:00:00Z","intervalSeconds":5},"settings":{"privateDomains":["bank.example"],"flushIntervalSeconds":60,"idleTimeoutSeconds":300},"sync":{"lastOkAt":5,"lastError":"e","lastErrorAt":-6}})");
  auto again = read_state(write_state(*state));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->pairing->pollSecret, "");
}

// A split turn is written only while there is one, so the file has its earlier form otherwise
// and a file without one reads as before.
TEST(State, SplitTurnRoundTrips) {
  const std::string in =
      R"({"tracker":{"open":null,"recent":null,"split":{"subject":"a","seenMs":12000,"lostAt":16,"held":[],"openId":"s2"}}})";
  auto state = read_state(in);
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_TRUE(state->tracker.split);
  EXPECT_EQ(state->tracker.split->seenMs, 12000);
  EXPECT_EQ(state->tracker.split->openId, "s2");
  const std::string out = write_state(*state);
  EXPECT_EQ(out.substr(0, out.find(R"(,"sessions")")), in.substr(0, in.size() - 1));
  state->tracker.split->openId.reset();
  auto again = read_state(write_state(*state));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *state);
}

TEST(State, UnreadableFiles) {
  const char* const cases[] = {
      R"({"prefs":null})",
      R"({"tracker":null})",
      R"({"tracker":{"split":{"subject":"a","lostAt":1}}})",
      R"({"prefs":{"paused":null}})",
      R"({"prefs":{"privateApps":["a",1]}})",
      R"({"connection":{"baseUrl":"b","device":{"id":"d","kind":"k","name":"n","createdAt":"c"}}})",
      R"({"settings":{"privateDomains":[],"flushIntervalSeconds":-1,"idleTimeoutSeconds":1}})",
      R"({"sessions":{"carry":{"a":["s"]}}})",
      R"({"sessions":{"carry":{"a":["s",1,2]}}})",
      R"({"sessions":{"carry":{"a":[1,"s"]}}})",
      R"({"sessions":{"carry":null}})",  // only a missing carry or open takes the default
      R"({"sessions":{"open":null}})",
      R"({"pairing":{"pairingId":"p","userCode":"u","verificationUrl":"v","expiresAt":"e"}})",
      R"({"sync":{"lastOkAt":"x"}})",
      R"({"prefs":{},"prefs":{}})",
      R"({} {})",
      R"([])",
  };
  for (const char* text : cases) EXPECT_FALSE(read_state(text).has_value()) << text;
}

TEST(State, NullableMembersReadAsNone) {
  auto state = read_state(
      R"({"connection":null,"pairing":null,"settings":{"privateDomains":[],"flushIntervalSeconds":1,"idleTimeoutSeconds":2,"sessionGapSeconds":null}})");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_FALSE(state->connection);
  EXPECT_FALSE(state->settings->sessionGapSeconds);
}

TEST(State, SecondsSaturate) {
  EXPECT_EQ(engine::seconds_to_ms(300), 300'000);
  EXPECT_EQ(engine::seconds_to_ms(18446744073709551615ull), INT64_MAX);
  EXPECT_EQ(engine::seconds_to_ms(9223372036854775ull), 9223372036854775000);
  EXPECT_EQ(engine::seconds_to_ms(9223372036854776ull), INT64_MAX);
}

}  // namespace
