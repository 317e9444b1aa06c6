// The real program under Xvfb with a window manager (openbox) and two terminals (xterm) that a
// user brings to the front with xdotool: A for 15 s, then both minimised, so that no window is in
// front, for a few seconds to two minutes, then A for 15 s again and B for 22 s. A moment without
// a front window is bridged; a longer one is not counted, and A's two stretches are kept for the
// time they were seen, in the history and in the sessions.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/records.h"
#include "base/state.h"
#include "bus_environment.h"
#include "context/config.h"
#include "fake_service.h"
#include "shell/desktop_session.h"
#include "store/days.h"
#include "store/store.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "terminals.h"

namespace {

using namespace std::chrono_literals;
using shell_test::Program;

constexpr std::int64_t kBridgeMs = 3'000;  // what the program bridges without a front window
// The program reads the front window once a cycle (1 s and its own work, slower under load):
// a span's edge is the first cycle after the change it marks.
constexpr std::int64_t kCycleMs = 1'500;
// The driver notes a change once xdotool returns, a little after the window manager made it.
constexpr std::int64_t kNotedLateMs = 300;

using lib_test::activate;
using lib_test::active_window;
using lib_test::minimise;
using lib_test::stay;
using test_support::eventually;

class Blind : public testing::TestWithParam<int> {};

TEST_P(Blind, SeenTimeIsRecordedAndBlindTimeNot) {
  const std::int64_t blind_ms = GetParam() * 1000;
  shell_test::Desktop desktop;
  ASSERT_TRUE(desktop.ok()) << "Xvfb did not start";
  ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
  fake::Service service;  // not paired: nothing is asked of it, but nothing leaves the machine
  ASSERT_NE(service.start(), 0);
  setenv("KELVO_BASE_URL", service.base_url().c_str(), 1);
  const auto root = desktop.root();
  const auto data = root / "data" / std::string(context::config().identifier) / "data";

  Program openbox({"/usr/bin/openbox", "--sm-disable"}, root / "openbox.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running, 10s)) << "openbox did not start";
  Program term_a({"/usr/bin/xterm", "-name", "alpha", "-class", "Alpha", "-T", "alpha", "-e", "sleep", "3600"},
                 root / "alpha.log");
  Program term_b({"/usr/bin/xterm", "-name", "beta", "-class", "Beta", "-T", "beta", "-e", "sleep", "3600"},
                 root / "beta.log");
  // Nothing in front while the program starts.
  ASSERT_TRUE(minimise("alpha"));
  ASSERT_TRUE(minimise("beta"));
  ASSERT_TRUE(eventually([] { return active_window() == 0; }, 5s)) << "a window is still in front";

  Program program({DRIVEN_DESKTOP_PATH, "--hidden"}, root / "program.log");
  ASSERT_TRUE(program.expect("setup", 60s)) << program.transcript();
  stay(3s);  // the observer is at work

  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a1 = engine::now_ms();
  stay(15s);
  const std::int64_t lost = engine::now_ms();
  ASSERT_TRUE(minimise("alpha"));
  ASSERT_TRUE(eventually([] { return active_window() == 0; }, 1s)) << "a window is still in front";
  stay(std::chrono::milliseconds(blind_ms));
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a2 = engine::now_ms();
  stay(15s);
  ASSERT_TRUE(activate("beta"));
  const std::int64_t b = engine::now_ms();
  stay(22s);
  program.send("quit");
  ASSERT_EQ(program.wait_exit(30s), 0) << program.transcript();

  std::vector<engine::Span> a_spans;
  std::vector<engine::Span> b_spans;
  std::string all;  // every span, from A's first sighting on, for failure messages
  for (const auto& entry : std::filesystem::directory_iterator(data / "history")) {
    if (entry.path().extension() != ".json") continue;
    auto spans = store::read_day_file(entry.path());
    ASSERT_TRUE(spans) << entry.path();
    for (const auto& span : *spans) {
      all += " " + span.app + " [" + std::to_string(span.startedAt - a1) + ", " + std::to_string(span.endedAt - a1) + "]";
      if (span.title == "alpha") a_spans.push_back(span);
      if (span.title == "beta") b_spans.push_back(span);
    }
  }
  std::sort(a_spans.begin(), a_spans.end(), [](const auto& x, const auto& y) { return x.startedAt < y.startedAt; });
  std::int64_t a_recorded = 0;
  std::string listed;
  for (const auto& span : a_spans) {
    a_recorded += span.endedAt - span.startedAt;
    listed += " [" + std::to_string(span.startedAt - a1) + ", " + std::to_string(span.endedAt - a1) + "]";
  }
  const std::int64_t a_seen = (lost - a1) + (b - a2);
  std::printf("blind %lld s: A seen %.1f s, recorded %.1f s in %zu span(s):%s\n", static_cast<long long>(blind_ms / 1000),
              static_cast<double>(a_seen) / 1000, static_cast<double>(a_recorded) / 1000, a_spans.size(), listed.c_str());
  std::printf("  minimised at %lld, A again at %lld, B at %lld; stored:%s\n", static_cast<long long>(lost - a1),
              static_cast<long long>(a2 - a1), static_cast<long long>(b - a1), all.c_str());

  // Every edge of what was stored is the first cycle after what happened on the screen: a moment
  // is bridged by one span of A; past the bridge A's turn ends when it was minimised and goes on
  // when it came back, so A's seen seconds are recorded and none of the stretch between.
  struct Edge {
    const char* what;
    std::int64_t stored;
    std::int64_t happened;
  };
  std::vector<Edge> edges;
  if (blind_ms < kBridgeMs) {
    ASSERT_EQ(a_spans.size(), 1u) << listed;
    edges = {{"A's start", a_spans[0].startedAt, a1}, {"A's end", a_spans[0].endedAt, b}};
  } else {
    ASSERT_EQ(a_spans.size(), 2u) << listed;
    edges = {{"A's start", a_spans[0].startedAt, a1},
             {"A's end when minimised", a_spans[0].endedAt, lost},
             {"A's start when back", a_spans[1].startedAt, a2},
             {"A's end", a_spans[1].endedAt, b}};
  }
  ASSERT_EQ(b_spans.size(), 1u) << all;
  edges.push_back({"B's start", b_spans[0].startedAt, b});
  for (const Edge& edge : edges) {
    EXPECT_GE(edge.stored, edge.happened - kNotedLateMs) << edge.what << ":" << listed;
    EXPECT_LE(edge.stored, edge.happened + kCycleMs) << edge.what << ":" << listed;
  }

  // The sessions (kept in state.json while not paired) count what the history holds.
  auto state = engine::read_state(testing_support::read_text(data / "state.json"));
  ASSERT_TRUE(state) << state.error();
  std::int64_t in_sessions = 0;
  for (const auto& session : state->sessions.open) {
    if (a_spans.empty() || session.key != a_spans[0].subject) continue;
    for (const auto& part : session.spans) in_sessions += part.endedAt - part.startedAt;
  }
  EXPECT_EQ(in_sessions, a_recorded);
  service.stop();
}

// Seconds without a front window; 120 s is the longest a turn waits to be continued.
INSTANTIATE_TEST_SUITE_P(Seconds, Blind, testing::Values(2, 4, 8, 30, 120),
                         [](const testing::TestParamInfo<int>& seconds) { return std::to_string(seconds.param) + "s"; });

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
