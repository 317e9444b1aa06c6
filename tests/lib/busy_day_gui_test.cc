// The real program after hours of use: today's file holds a full day of spans, the front
// window changes every two seconds, and the page asks for the snapshot and the day through the
// real bridge, as it does on every change. Every reply crosses from the program's command
// threads back to the page; the program has to live through a long run of large ones.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bus_environment.h"
#include "busy_day.h"
#include "context/config.h"
#include "base/json.h"
#include "fake_service.h"
#include "front_windows.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "store/days.h"

namespace {

using shell_test::kUntil;
using shell_test::Program;

TEST(BusyDayGui, ProgramLivesThroughLargeRepliesWhileTheFrontWindowChanges) {
  shell_test::Desktop desktop;
  ASSERT_TRUE(desktop.ok()) << "Xvfb did not start";
  ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
  fake::Service service;  // not paired: nothing is asked of it, but nothing leaves the machine
  ASSERT_NE(service.start(), 0);
  setenv("KELVO_BASE_URL", service.base_url().c_str(), 1);

  const auto data = desktop.root() / "data" / std::string(context::config().identifier) / "data";
  std::string today;
  ASSERT_TRUE(lib_test::write_busy_today(data / "history", lib_test::FrontWindows::now_ms(), &today));
  const auto seeded = store::read_day_file(data / "history" / (today + ".json"));
  ASSERT_TRUE(seeded);
  ASSERT_GT(seeded->size(), 200u);

  lib_test::FrontWindows front(
      getenv("DISPLAY"),
      {{"code", "Code", [](int n) { return "parser.cc (" + std::to_string(n) + ") \u2014 parser \u2014 Visual Studio Code"; }},
       {"gnome-terminal-server", "Gnome-terminal", [](int n) { return "ada@workstation: ~/src/parser (" + std::to_string(n) + ")"; }},
       {"Navigator", "firefox", [](int n) { return "Pull Request #" + std::to_string(100 + n) + " \u2014 Mozilla Firefox"; }}},
      lib_test::FrontWindows::Activation::set_root,
      lib_test::FrontWindows::round_robin(3, std::chrono::seconds(2)));
  ASSERT_TRUE(front.ok());

  Program program({DRIVEN_DESKTOP_PATH});
  ASSERT_TRUE(program.expect("setup")) << program.transcript();
  ASSERT_TRUE(program.expect("loaded kelvo://app/")) << program.transcript();

  // Forty seconds of the page asking, a few times a second, as its own hooks do on each change.
  program.send(std::string("js ") + kUntil +
               "const until_ms = Date.now() + 40000; let rounds = 0; let spans = 0;"
               "while (Date.now() < until_ms) {"
               "  const state = await window.__kelvo.invoke('state', {});"
               "  const day = await window.__kelvo.invoke('day', {date: '" + today + "'});"
               "  if (!state || !Array.isArray(day)) throw new Error('bad reply');"
               "  spans = day.length; rounds += 1;"
               "  await new Promise((r) => setTimeout(r, 100));"
               "}"
               "return {rounds, spans};");
  const std::string answer = shell_test::page_answer(program, std::chrono::seconds(70));
  const json::Ordered result = shell_test::answer_json(answer);
  ASSERT_TRUE(result.is_object()) << answer << "\n" << program.transcript();
  EXPECT_GE(result["rounds"].get<int>(), 40);
  EXPECT_GE(result["spans"].get<std::size_t>(), seeded->size());

  EXPECT_FALSE(program.wait_exit(std::chrono::milliseconds(100)).has_value()) << "the program ended";
  program.send("quit");
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(30)), 0) << program.transcript();
  service.stop();
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
