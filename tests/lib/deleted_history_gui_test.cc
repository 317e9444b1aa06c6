// The real program under Xvfb with a window manager (openbox) and two terminals (xterm) that a
// user brings to the front with xdotool, and Settings › "Delete local history…" › "Delete local
// history" clicked in the program's page. What was tracked before the click is gone for good:
// not brought back by the next start, nor by a return to the same terminal within the two
// minutes in which a closed span may be resumed. What the user does after the click is kept as
// usual, resumed spans included.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/records.h"
#include "bus_environment.h"
#include "context/config.h"
#include "fake_service.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "store/store.h"
#include "support/eventually.h"
#include "terminals.h"

namespace {

using namespace std::chrono_literals;
using lib_test::activate;
using lib_test::active_window;
using lib_test::minimise;
using lib_test::stay;
using shell_test::Program;
using test_support::eventually;

// A span's edge is the first observer cycle after the change it marks (1 s and the cycle's own
// work, slower under load); the driver notes a change once xdotool returns, a little after the
// window manager made it.
constexpr std::int64_t kCycleMs = 2'000;
constexpr std::int64_t kNotedLateMs = 300;

class DeletedHistory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
    ASSERT_NE(service_.start(), 0);  // not paired: nothing is asked of it, but nothing leaves the machine
    setenv("KELVO_BASE_URL", service_.base_url().c_str(), 1);
    const auto root = desktop_.root();
    openbox_ = std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                         root / "openbox.log");
    ASSERT_TRUE(eventually(shell_test::window_manager_running, 10s)) << "openbox did not start";
    for (const char* name : {"alpha", "beta"}) {
      std::string klass = name;
      klass[0] = static_cast<char>(klass[0] - 'a' + 'A');
      terminals_.push_back(std::make_unique<Program>(
          std::vector<std::string>{"/usr/bin/xterm", "-name", name, "-class", klass, "-T", name, "-e", "sleep", "3600"},
          root / (std::string(name) + ".log")));
    }
    // Nothing in front while the program starts.
    ASSERT_TRUE(minimise("alpha"));
    ASSERT_TRUE(minimise("beta"));
    ASSERT_TRUE(eventually([] { return active_window() == 0; }, 5s)) << "a window is still in front";
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void TearDown() override {
    program_.reset();
    unsetenv("KELVO_BASE_URL");
  }

  std::filesystem::path data() const {
    return desktop_.root() / "data" / std::string(context::config().identifier) / "data";
  }

  // Starts the program hidden, as at login, and waits until its page has loaded.
  void start() {
    program_ = std::make_unique<Program>(std::vector<std::string>{DRIVEN_DESKTOP_PATH, "--hidden"},
                                         desktop_.root() / "program.log");
    ASSERT_TRUE(program_->expect("setup", 60s)) << program_->transcript();
    ASSERT_TRUE(program_->expect("loaded kelvo://app/", 60s)) << program_->transcript();
  }
  void quit() {
    program_->send("quit");
    ASSERT_EQ(program_->wait_exit(30s), 0) << program_->transcript();
    program_.reset();
  }

  std::string js(const std::string& body) {
    program_->send("js " + std::string(shell_test::kUntil) + body);
    return shell_test::page_answer(*program_);
  }

  // Every span of the history files.
  std::vector<engine::Span> stored() const {
    std::vector<engine::Span> all;
    if (!std::filesystem::is_directory(data() / "history")) return all;
    for (const auto& entry : std::filesystem::directory_iterator(data() / "history")) {
      if (entry.path().extension() != ".json") continue;
      auto spans = store::read_day_file(entry.path());
      if (!spans) continue;  // being replaced
      all.insert(all.end(), spans->begin(), spans->end());
    }
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.startedAt < y.startedAt; });
    return all;
  }
  std::vector<engine::Span> stored(const std::string& title) const {
    std::vector<engine::Span> out;
    for (auto& span : stored()) {
      if (span.title == title) out.push_back(span);
    }
    return out;
  }
  // The stored spans, relative to `origin`, for failure messages.
  std::string listed(std::int64_t origin) const {
    std::string out;
    for (const auto& s : stored()) {
      out += " " + s.title.value_or(s.app) + " [" + std::to_string(s.startedAt - origin) + ", " +
             std::to_string(s.endedAt - origin) + "]";
    }
    return out.empty() ? " none" : out;
  }

  // Waits until the files hold a span of the terminal `title`.
  bool stored_eventually(const std::string& title) {
    return eventually([&] { return !stored(title).empty(); }, 10s);
  }

  // Settings › "Delete local history…", then, once the confirm button listens, "Delete local
  // history", clicked in the page as the user clicks them. Returns when the history files are
  // gone, with the time of the click.
  std::int64_t delete_local_history() {
    const std::int64_t before = engine::now_ms();
    EXPECT_EQ(js("const find = (t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === t);"
                 "await until(() => find('Settings')); find('Settings').click();"
                 "await until(() => find('Delete local history…')); find('Delete local history…').click();"
                 "await until(() => find('Delete local history')?.dataset.armed === 'true');"
                 "find('Delete local history').click();"
                 "await until(() => find('Delete local history…')); return true;"),
              "true");
    EXPECT_TRUE(eventually([&] { return stored().empty(); }, 10s)) << "the history was not deleted:" << listed(before);
    return before;
  }

  shell_test::Desktop desktop_;
  fake::Service service_;
  std::unique_ptr<Program> openbox_;
  std::vector<std::unique_ptr<Program>> terminals_;
  std::unique_ptr<Program> program_;
};

// The terminal in front for 25 s, then no window in front: its span is closed and stored. The
// delete, then a quit and a start: it is not back.
TEST_F(DeletedHistory, ASpanClosedBeforeTheDeleteIsNotBackAfterARestart) {
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a = engine::now_ms();
  stay(25s);
  ASSERT_TRUE(minimise("alpha"));
  ASSERT_TRUE(eventually([] { return active_window() == 0; }, 2s)) << "a window is still in front";
  stay(6s);
  ASSERT_TRUE(stored_eventually("alpha")) << listed(a);
  delete_local_history();
  quit();
  ASSERT_NO_FATAL_FAILURE(start());
  quit();
  std::printf("stored after the restart (ms from A's start):%s\n", listed(a).c_str());
  EXPECT_TRUE(stored().empty()) << "after the restart:" << listed(a);
}

// A 25 s, B 25 s, a pause: B is the span closed last. The delete while paused, then kill -9 at
// once (no exit save) and a start: neither is back.
TEST_F(DeletedHistory, TheSpanClosedLastIsNotBackAfterAKillWhilePaused) {
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a = engine::now_ms();
  stay(25s);
  ASSERT_TRUE(activate("beta"));
  stay(25s);
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', paused: true}});"), "null");
  ASSERT_TRUE(stored_eventually("beta")) << listed(a);
  delete_local_history();
  program_->signal(SIGKILL);
  program_->wait_exit(10s);
  ASSERT_NO_FATAL_FAILURE(start());
  quit();
  std::printf("stored after the restart (ms from A's start):%s\n", listed(a).c_str());
  EXPECT_TRUE(stored().empty()) << "after the restart:" << listed(a);
}

// A 25 s, B 4 s; the delete; A again 25 s, well within the two minutes in which A's span could
// be resumed: a new span. Then B 4 s and A 5 s with no delete in between: that span is resumed
// over B's moment, as always. Then B 22 s, stored as usual.
TEST_F(DeletedHistory, AReturnAfterTheDeleteStartsANewSpanThatResumesAsUsual) {
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a1 = engine::now_ms();
  stay(25s);
  ASSERT_TRUE(activate("beta"));
  stay(4s);
  ASSERT_TRUE(stored_eventually("alpha")) << listed(a1);
  const std::int64_t deleted = delete_local_history();
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a2 = engine::now_ms();
  stay(25s);
  ASSERT_TRUE(activate("beta"));
  stay(4s);
  ASSERT_TRUE(activate("alpha"));
  stay(5s);
  ASSERT_TRUE(activate("beta"));
  const std::int64_t b = engine::now_ms();
  stay(22s);
  quit();
  std::printf("A at 0, delete at %lld, A again at %lld, B for good at %lld; stored (ms):%s\n",
              static_cast<long long>(deleted - a1), static_cast<long long>(a2 - a1),
              static_cast<long long>(b - a1), listed(a1).c_str());

  const auto a_spans = stored("alpha");
  const auto b_spans = stored("beta");
  // One A span, begun after the click when A came back, ending when B took over for good.
  ASSERT_EQ(a_spans.size(), 1u) << listed(a1);
  EXPECT_GE(a_spans[0].startedAt, deleted) << "A's span began before the delete:" << listed(a1);
  EXPECT_GE(a_spans[0].startedAt, a2 - kNotedLateMs) << listed(a1);
  EXPECT_LE(a_spans[0].startedAt, a2 + kCycleMs) << listed(a1);
  EXPECT_GE(a_spans[0].endedAt, b - kNotedLateMs) << listed(a1);
  EXPECT_LE(a_spans[0].endedAt, b + kCycleMs) << listed(a1);
  // B's last turn, and none of its moments.
  ASSERT_EQ(b_spans.size(), 1u) << listed(a1);
  EXPECT_GE(b_spans[0].startedAt, b - kNotedLateMs) << listed(a1);
  EXPECT_LE(b_spans[0].startedAt, b + kCycleMs) << listed(a1);
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
