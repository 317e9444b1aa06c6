#include "base/action.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::action;
using engine::Action;

std::expected<Action, std::string> read(const std::string& text) {
  auto parsed = json::parse_with_duplicates(text);
  if (!parsed) return std::unexpected("unparsable");
  return engine::read_action(parsed->value, parsed->duplicates);
}

TEST(ActionRecord, ReadsEveryVariant) {
  struct Case {
    std::string text;
    Action expected;
  };
  const Case cases[] = {
      {R"({"type":"connect","extra":[1]})", Connect{}},
      {R"({"type":"cancel-pairing"})", CancelPairing{}},
      {R"({"type":"open-pairing"})", OpenPairing{}},
      {R"({"type":"disconnect"})", Disconnect{}},
      {R"({"type":"sync-now"})", SyncNow{}},
      {R"({"paused":true,"type":"set-paused"})", SetPaused{true}},
      {R"({"type":"set-private-app","bundleId":"","private":false})", SetPrivateApp{"", false}},
      {R"({"type":"set-launch-at-login","enabled":true})", SetLaunchAtLogin{true}},
      {R"({"type":"set-beta","enabled":false,"beta":true})", SetBeta{false}},
      {R"({"type":"check-updates"})", CheckUpdates{}},
      {R"({"type":"set-agent-context","enabled":false,"Enabled":true})", SetAgentContext{false}},
      {R"({"type":"request-accessibility"})", RequestAccessibility{}},
      {R"({"type":"request-browser-access","bundleId":"org.mozilla.firefox"})",
       RequestBrowserAccess{"org.mozilla.firefox"}},
      {R"({"type":"open-kelvo"})", OpenKelvo{}},
      {R"({"type":"open-today","day":""})", OpenToday{""}},
      {R"({"type":"clear-history"})", ClearHistory{}},
      {R"({"type":"load-projects"})", LoadProjects{}},
      {R"({"type":"assign-project","projectId":"p","targets":[]})", AssignProject{"p", {}}},
      {R"({"type":"assign-project","projectId":"p","targets":[{"pattern":"b","source":"a","x":1},["c","d"]]})",
       AssignProject{"p", {{"a", "b"}, {"c", "d"}}}},
      {R"(["set-private-app","com.x",true])", SetPrivateApp{"com.x", true}},
  };
  for (const auto& c : cases) {
    auto action = read(c.text);
    ASSERT_TRUE(action.has_value()) << c.text << ": " << action.error();
    EXPECT_EQ(*action, c.expected) << c.text;
  }
}

TEST(ActionRecord, ErrorTexts) {
  const std::string all_tags =
      "one of `connect`, `cancel-pairing`, `open-pairing`, `disconnect`, `sync-now`, "
      "`set-paused`, `set-private-app`, `set-launch-at-login`, `set-beta`, `check-updates`, "
      "`set-agent-context`, `request-accessibility`, `request-browser-access`, `open-kelvo`, "
      "`open-today`, `clear-history`, `load-projects`, `assign-project`";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"paused":true})", "missing field `type`"},
      {R"({"type":"connect","type":"connect"})", "duplicate field `type`"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"type":"Connect"})", "unknown variant `Connect`, expected " + all_tags},
      {R"({"type":"set-paused"})", "missing field `paused`"},
      {R"({"type":"set-paused","Paused":true})", "missing field `paused`"},
      {R"({"type":"set-paused","paused":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"set-paused","paused":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"set-paused","paused":1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"type":"set-beta","enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {R"({"type":"set-private-app","private":true})", "missing field `bundleId`"},
      {R"({"type":"set-private-app","bundleId":7,"private":true})",
       "invalid type: integer `7`, expected a string"},
      {R"({"type":"open-today","day":["2025-01-01"]})", "invalid type: sequence, expected a string"},
      {R"({"type":"assign-project","projectId":"p","targets":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"assign-project","projectId":"p","targets":[{"source":"a"}]})",
       "missing field `pattern`"},
      {R"({"type":"assign-project","targets":[]})", "missing field `projectId`"},
      {R"("connect")", "invalid type: string \"connect\", expected internally tagged enum Action"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum Action"},
  };
  for (const auto& c : cases) {
    auto action = read(c.text);
    ASSERT_FALSE(action.has_value()) << c.text;
    EXPECT_EQ(action.error(), c.error) << c.text;
  }
}

}  // namespace
