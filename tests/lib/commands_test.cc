// The four commands as the page sees them: reply forms, argument errors, and the publication a
// pending change gets from "state" and "day".
#include "lib/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using lib_test::EngineTest;
using lib_test::kNow;
using lib_test::span;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class Commands : public EngineTest {
 protected:
  lib::Reply invoke(std::string_view command, const std::string& args) {
    auto parsed = json::parse_strict(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    return lib::invoke(*context, command, parsed ? *parsed : json::Ordered::object());
  }

  static std::string text(const lib::Reply& reply) {
    return reply ? json::write(*reply) : "error: " + reply.error();
  }
};

TEST_F(Commands, StateRightAfterStartPublishesThePendingChangeOnce) {
  make_engine([](engine::Inner& inner) { inner.changed = true; });
  const json::Ordered reply = *invoke("state", "{}");
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("version", "platform", "prefs", "open", "idle", "canReadTitles",
                                "connection", "pairing", "sync", "outboxSize", "settings",
                                "knownApps", "browsers"));
  EXPECT_EQ(reply["version"], "2.3.0");
  EXPECT_EQ(reply["platform"], "linux");
  EXPECT_TRUE(reply["open"].is_null());
  EXPECT_TRUE(reply["connection"].is_null());
  EXPECT_EQ(json::write(reply["prefs"]),
            R"({"paused":false,"privateApps":[],"launchAtLogin":true,"beta":false,"agentContext":true})");

  EXPECT_THAT(host->names(), ElementsAre("changed"));
  (void)invoke("state", "{}");
  EXPECT_THAT(host->names(), ElementsAre("changed"));
}

TEST_F(Commands, StateShowsAPendingPairingWithAnEmptyPollSecret) {
  make_engine([](engine::Inner& inner) {
    engine::Pairing pairing;
    pairing.pairingId = "p1";
    pairing.pollSecret = "s3cret";
    inner.store.state.pairing = pairing;
  });
  const json::Ordered reply = *invoke("state", "{}");
  EXPECT_THAT(json::write(reply["pairing"]), StartsWith(R"({"pairingId":"p1","pollSecret":"",)"));
}

TEST_F(Commands, DayRepliesAndArgumentErrors) {
  const std::string day = store::day_key(kNow);
  make_engine([&](engine::Inner& inner) {
    inner.store.days.put_day(day, {span("a", "org.example.a", kNow - 3'600'000, kNow - 3'000'000)});
  });
  struct Case {
    std::string args;
    std::string reply;
  };
  const Case cases[] = {
      {"{}", "error: invalid args `date` for command `day`: missing required key date"},
      {R"({"date":5})",
       "error: invalid args `date` for command `day`: invalid type: integer `5`, expected a string"},
      {R"({"date":null})",
       "error: invalid args `date` for command `day`: invalid type: null, expected a string"},
      {R"({"date":""})", "[]"},
      {R"({"date":"2025-13-45"})", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(invoke("day", c.args)), c.reply) << c.args;

  const json::Ordered spans = *invoke("day", R"({"date":")" + day + R"("})");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]["id"], "a");
  EXPECT_EQ(spans[0]["startedAt"], kNow - 3'600'000);
}

TEST_F(Commands, BlocksRejectsWithTheErrorText) {
  make_engine();
  EXPECT_EQ(text(invoke("blocks", R"({"date":"2025-01-31"})")), "error: not-connected");
  EXPECT_EQ(text(invoke("blocks", R"({"date":"2025-1-31"})")), "error: Invalid day");
  EXPECT_EQ(text(invoke("blocks", "{}")),
            "error: invalid args `date` for command `blocks`: missing required key date");
}

TEST_F(Commands, ActResolvesWithNullAfterTheChangeIsSavedAndPublished) {
  make_engine();
  EXPECT_EQ(text(invoke("act", R"({"action":{"type":"set-paused","paused":true}})")), "null");
  EXPECT_THAT(host->names(), ElementsAre("changed"));
  ASSERT_TRUE(state_file());
  EXPECT_EQ((*state_file())["prefs"]["paused"], true);
}

TEST_F(Commands, ActRejectsAnActionThatDoesNotReadAndRunsNothing) {
  make_engine();
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {R"({"action":{"type":"Set-Paused","paused":true}})",
       "invalid args `action` for command `act`: unknown variant `Set-Paused`, expected one of "
       "`connect`, "},
      {R"({"action":{"type":"set-paused"}})",
       "invalid args `action` for command `act`: missing field `paused`"},
      {R"({"action":{"type":"set-paused","paused":"yes"}})",
       "invalid args `action` for command `act`: invalid type: string \"yes\", expected a boolean"},
      {R"({"action":5})",
       "invalid args `action` for command `act`: invalid type: integer `5`, expected internally "
       "tagged enum Action"},
      {"{}", "invalid args `action` for command `act`: missing required key action"},
  };
  for (const Case& c : cases) {
    auto reply = invoke("act", c.args);
    ASSERT_FALSE(reply.has_value()) << c.args;
    EXPECT_THAT(reply.error(), StartsWith(c.error)) << c.args;
  }
  EXPECT_THAT(host->calls(), IsEmpty());
  EXPECT_FALSE(state_file());
}

TEST_F(Commands, OtherNamesAreRefused) {
  make_engine();
  EXPECT_EQ(text(invoke("State", "{}")), "error: unknown command State");
}

}  // namespace
