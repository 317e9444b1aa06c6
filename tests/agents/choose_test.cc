#include "agents/choose.h"

#include <gtest/gtest.h>

#include "base/text.h"

#include <optional>
#include <string>
#include <vector>

namespace agents {
namespace {

constexpr std::int64_t kNow = 1'740'830'400'000;
constexpr const char* kTerminal = "com.apple.Terminal";
constexpr const char* kEditor = "com.microsoft.VSCode";
constexpr const char* kDesktopApp = "com.anthropic.claudefordesktop";

AgentContext session(std::string id, AgentClient client, std::int64_t ago,
                     std::optional<std::string> title = std::nullopt) {
  AgentContext c;
  c.id = id;
  c.cwd = "/w/" + id;
  c.repo = id;
  c.title = std::move(title);
  c.client = client;
  c.lastActiveAt = kNow - ago;
  return c;
}

engine::Observation app_observation(const std::string& app_id,
                                    std::optional<std::string> title) {
  engine::Observation obs;
  obs.app = "App";
  obs.bundleId = app_id;
  obs.key = app_id;
  obs.title = std::move(title);
  obs.context.category = "code";
  return obs;
}

struct ChoiceCase {
  const char* name;
  const char* app_id;
  FrontAppKind kind;
  std::optional<std::string> window;
  std::vector<AgentContext> sessions;
  std::optional<std::string> chosen;  // id of the session, none when nothing is attached
};

TEST(ChooseAgentContext, Table) {
  using C = AgentClient;
  const auto T = FrontAppKind::Terminal;
  const ChoiceCase cases[] = {
      {"a title match beats recency", kTerminal, T, "zsh — Fix Login Bug",
       {session("match", C::Terminal, 300'000, "fix login bug"),
        session("recent", C::Terminal, 1, "something else")},
       "match"},
      {"without a match the later activity wins", kTerminal, T, "zsh",
       {session("late", C::Terminal, 10), session("early", C::Terminal, 20)},
       "late"},
      {"equal scores: the later entry wins", kTerminal, T, "zsh",
       {session("first", C::Terminal, 10), session("second", C::Terminal, 10)},
       "second"},
      {"two matches: the later activity wins", kTerminal, T, "build and deploy",
       {session("older", C::Terminal, 20, "build"), session("newer", C::Terminal, 10, "deploy")},
       "newer"},
      {"a three-character title never matches", kTerminal, T, "vim abc",
       {session("short", C::Terminal, 20, "abc"), session("recent", C::Terminal, 10)},
       "recent"},
      {"four characters match", kTerminal, T, "vim abcd",
       {session("four", C::Terminal, 20, "abcd"), session("recent", C::Terminal, 10)},
       "four"},
      {"no window title: recency only", kTerminal, T, std::nullopt,
       {session("a", C::Terminal, 20, "abcd"), session("b", C::Terminal, 10, "efgh")},
       "b"},
      {"exactly 600,000 ms ago is a candidate", kTerminal, T, "zsh",
       {session("edge", C::Terminal, 600'000)},
       "edge"},
      {"600,001 ms ago is not", kTerminal, T, "zsh",
       {session("gone", C::Terminal, 600'001)},
       std::nullopt},
      {"a terminal takes no editor-extension session", kTerminal, T, "zsh",
       {session("ext", C::Editor, 1)},
       std::nullopt},
      {"an editor takes extension and terminal sessions", kEditor, FrontAppKind::Editor, "x",
       {session("ext", C::Editor, 20), session("term", C::Terminal, 10),
        session("desk", C::Desktop, 1)},
       "term"},
      {"an IDE likewise", "com.google.android.studio", FrontAppKind::Ide, "x",
       {session("ext", C::Editor, 1), session("desk", C::Desktop, 1)},
       "ext"},
      {"the desktop app takes only desktop sessions", kDesktopApp, FrontAppKind::Other, "x",
       {session("desk", C::Desktop, 50), session("term", C::Terminal, 1)},
       "desk"},
      {"claude.exe in any ASCII case", "CLAUDE.exe", FrontAppKind::Other, "x",
       {session("desk", C::Desktop, 50), session("term", C::Terminal, 1)},
       "desk"},
      {"the desktop id in another case is just another app", "com.Anthropic.claudefordesktop",
       FrontAppKind::Other, "x",
       {session("desk", C::Desktop, 1)},
       std::nullopt},
      {"other applications get nothing", "com.apple.Safari", FrontAppKind::Other, "x",
       {session("term", C::Terminal, 1)},
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto obs = choose_agent_context(app_observation(c.app_id, c.window), c.app_id, c.kind,
                                    c.sessions, kNow);
    if (!c.chosen) {
      EXPECT_EQ(obs.kind, engine::ActivityKind::App) << c.name;
      EXPECT_EQ(obs.key, c.app_id) << c.name;
      continue;
    }
    ASSERT_EQ(obs.kind, engine::ActivityKind::Code) << c.name;
    ASSERT_TRUE(obs.context.code) << c.name;
    EXPECT_EQ(obs.context.code->path, "/w/" + *c.chosen) << c.name;
  }
}

TEST(ChooseAgentContext, TheCodeObservation) {
  AgentContext s = session("widget", AgentClient::Terminal, 5);
  s.remote = "GitHub.com/Acme/Widget";
  s.root = "/src/widget";
  s.branch = "feature/x";
  s.title = std::string(400, 't');
  engine::Observation in = app_observation(kTerminal, "zsh");
  in.browser = false;
  in.context.label = "old";
  in.context.web = engine::WebContext{};
  in.context.web->url = "https://x.example";

  auto obs = choose_agent_context(in, kTerminal, FrontAppKind::Terminal, {s}, kNow);
  EXPECT_EQ(obs.app, "App");
  EXPECT_EQ(obs.bundleId, kTerminal);
  EXPECT_EQ(obs.key, std::string(kTerminal) + "|code|github.com/acme/widget");
  ASSERT_TRUE(obs.title);
  EXPECT_EQ(engine::utf16_length(*obs.title), 300u);
  EXPECT_TRUE(obs.title->ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(obs.context.category, "code");
  EXPECT_EQ(obs.context.web, std::nullopt);
  EXPECT_EQ(obs.context.label, "widget");
  EXPECT_EQ(obs.context.code, (engine::CodeInfo{"widget", "GitHub.com/Acme/Widget", "feature/x",
                                                "/src/widget"}));
  EXPECT_EQ(obs.kind, engine::ActivityKind::Code);
}

TEST(ChooseAgentContext, SparseSessions) {
  // No remote, no repository, no root, detached head: the folder stands in for all of them.
  AgentContext s = session("x", AgentClient::Terminal, 5);
  s.cwd = "/Work/ÄPFEL";
  s.repo.reset();
  s.branch = "HEAD";
  auto obs = choose_agent_context(app_observation(kTerminal, "zsh"), kTerminal,
                                  FrontAppKind::Terminal, {s}, kNow);
  EXPECT_EQ(obs.key, std::string(kTerminal) + "|code|/work/äpfel");
  EXPECT_EQ(obs.title, "zsh");  // the session has no title
  EXPECT_EQ(obs.context.label, std::nullopt);
  EXPECT_EQ(obs.context.code, (engine::CodeInfo{std::nullopt, std::nullopt, std::nullopt,
                                                "/Work/ÄPFEL"}));

  // Without a remote the repository name is the key.
  s.repo = "Apfel";
  obs = choose_agent_context(app_observation(kTerminal, "zsh"), kTerminal,
                             FrontAppKind::Terminal, {s}, kNow);
  EXPECT_EQ(obs.key, std::string(kTerminal) + "|code|apfel");
}

enum class CatalogueKind : std::uint8_t { Editor, Ide, Xcode, Terminal, Document, Browser, Other };

TEST(ChooseAgentContext, CatalogueKindsMap) {
  static_assert(front_app_kind(CatalogueKind::Editor) == FrontAppKind::Editor);
  static_assert(front_app_kind(CatalogueKind::Ide) == FrontAppKind::Ide);
  static_assert(front_app_kind(CatalogueKind::Terminal) == FrontAppKind::Terminal);
  static_assert(front_app_kind(CatalogueKind::Xcode) == FrontAppKind::Other);
  static_assert(front_app_kind(CatalogueKind::Browser) == FrontAppKind::Other);
}

}  // namespace
}  // namespace agents
