// The program's steps reach the page categoriser and the agent choice as the loop calls them.
#include "observe/steps.h"

#include <gtest/gtest.h>

namespace {

using engine::ActivityKind;

TEST(ProgramSteps, WebStep) {
  const observe::Steps steps = observe::program_steps();
  const std::vector<std::string> private_domains = {"bank.example"};
  auto run = [&](const std::string& url) {
    const std::string title = "Fix the parser by ana \xC2\xB7 Pull Request #12";
    const std::string id = "com.google.Chrome";
    const std::string name = "Chrome";
    return steps.web(observe::WebInput{url, title, id, name, private_domains});
  };
  const auto page = run("https://github.com/acme/parser/pull/12");
  ASSERT_TRUE(page.observation);
  EXPECT_EQ(page.observation->kind, ActivityKind::Web);
  EXPECT_TRUE(page.observation->key.starts_with("com.google.Chrome|web|"));
  EXPECT_TRUE(page.observation->browser);

  EXPECT_FALSE(run("not an address").observation);
  EXPECT_FALSE(run("not an address").private_page);
}

TEST(ProgramSteps, AgentStep) {
  const observe::Steps steps = observe::program_steps();
  agents::AgentContext session;
  session.id = "s1";
  session.cwd = "/home/ana/src/parser";
  session.repo = "parser";
  session.lastActiveAt = 1'000'000;
  session.client = agents::AgentClient::Terminal;
  const std::vector<agents::AgentContext> sessions = {session};
  engine::Observation terminal;
  terminal.app = "kitty";
  terminal.bundleId = "net.kovidgoyal.kitty";
  terminal.key = "net.kovidgoyal.kitty";
  terminal.title = "~/src/parser";
  const std::string id = "net.kovidgoyal.kitty";
  const auto code =
      steps.agent(terminal, observe::AgentInput{id, apps::AppKind::Terminal, sessions, 1'000'000});
  EXPECT_EQ(code.kind, ActivityKind::Code);
  EXPECT_EQ(code.key, "net.kovidgoyal.kitty|code|parser");
  const auto other =
      steps.agent(terminal, observe::AgentInput{id, apps::AppKind::Other, sessions, 1'000'000});
  EXPECT_EQ(other.kind, ActivityKind::App);
}

}  // namespace
