// The real program in a Wayland session, started as a desktop starts it (XDG_SESSION_TYPE,
// WAYLAND_DISPLAY and an X display beside them): under headless sway, a native terminal and an
// XWayland one take turns in front with changing titles, then nobody types; the day file must
// hold what was in front, and idle time must end the span. In a session whose compositor cannot
// be read, nothing is recorded and the window, and standard error, say why. The X display
// beside the session shows a window of its own in front, which a Wayland session never reads.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/records.h"
#include "base/state.h"
#include "context/config.h"
#include "observe/linux_apps.h"
#include "observe/sway.h"
#include "observe/xvfb.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "store/days.h"
#include "store/store.h"
#include "bus_environment.h"

namespace {

using shell_test::kUntil;
using shell_test::Program;
using namespace std::chrono_literals;

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class WaylandProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
    // What an X11 reading would see: never recorded in a Wayland session.
    decoy_.emplace(std::getenv("DISPLAY"));
    decoy_->set_active(decoy_->window({"decoy", "Decoy", "decoy window", {}, {}}));
  }

  std::filesystem::path data() const {
    return desktop_.root() / "data" / std::string(context::config().identifier) / "data";
  }
  std::filesystem::path errors() const { return desktop_.root() / "stderr.txt"; }

  void start(const std::string& wayland_display, const std::string& desktop_name) {
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("WAYLAND_DISPLAY", wayland_display.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", desktop_name.c_str(), 1);
    program_ = std::make_unique<Program>(std::vector<std::string>{DRIVEN_DESKTOP_PATH, "--hidden"},
                                         errors());
    ASSERT_TRUE(program_->expect("setup")) << program_->transcript();
    ASSERT_TRUE(program_->expect("loaded kelvo://app/")) << program_->transcript();
  }

  json::Ordered state() {
    program_->send("js return await window.__kelvo.invoke('state', {});");
    return shell_test::answer_json(shell_test::page_answer(*program_));
  }

  void shows(const std::string& text) {
    program_->send("js " + std::string(kUntil) + "await until(() => document.body.innerText.includes(" +
                   json::Ordered(text).dump() + ")); return true;");
    EXPECT_EQ(shell_test::page_answer(*program_), "true") << text;
  }

  void quit() {
    program_->send("quit");
    EXPECT_EQ(program_->wait_exit(), 0) << program_->transcript();
  }

  std::vector<engine::Span> day(std::int64_t at) {
    auto spans = store::read_day_file(data() / "history" / (store::day_key(at) + ".json"));
    return spans ? *spans : std::vector<engine::Span>{};
  }

  shell_test::Desktop desktop_;
  std::optional<testing_support::Desktop> decoy_;
  std::unique_ptr<Program> program_;
};

// Within a few seconds, as one cycle a second and the compositor's events allow. Each turn is
// longer than the shortest span kept (20 s).
constexpr std::int64_t kSlackMs = 3000;

TEST_F(WaylandProgram, UnderSwayTheDayHoldsWhatWasInFrontAndIdleEndsTheSpan) {
  testing_support::Sway sway;
  ASSERT_TRUE(sway.ok()) << sway.problem();
  const auto title_a = sway.runtime() / "title-a";
  const auto title_x = sway.runtime() / "title-x";
  sway.set_title_file(title_a, "notes.txt - alpha");
  sway.set_title_file(title_x, "xray one");
  ASSERT_TRUE(sway.command("exec foot " + testing_support::Sway::title_loop(title_a)));
  ASSERT_TRUE(sway.wait_for("\"name\": \"notes.txt - alpha\"")) << sway.log();
  ASSERT_TRUE(sway.command("exec xterm -e " + testing_support::Sway::title_loop(title_x)));
  ASSERT_TRUE(sway.wait_for("\"name\": \"xray one\"")) << sway.log();
  const std::string foot = *observe::app_id_for_class("", "foot");
  const std::string xterm = *observe::app_id_for_class("", "XTerm");

  ASSERT_NO_FATAL_FAILURE(start(sway.socket(), "sway"));
  // The window on the compositor and the tray without a host: no GTK criticals (checked at the
  // end). Our own window in front is not recorded.
  program_->send("show");
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  ASSERT_TRUE(sway.wait_for("\"app_id\": \"kelvo-desktop\""));
  ASSERT_TRUE(sway.type("a"));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(state()["open"].is_null());
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  // Typing keeps the seat active while each window has its turn.
  const auto turn = [&](std::chrono::seconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(sway.type(" "));
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          2s, end - std::chrono::steady_clock::now()));
    }
  };
  const std::int64_t native_from = wall_ms();
  ASSERT_NO_FATAL_FAILURE(turn(25s));

  ASSERT_TRUE(sway.command("[class=\"XTerm\"] focus"));
  const std::int64_t x_from = wall_ms();
  ASSERT_NO_FATAL_FAILURE(turn(12s));
  sway.set_title_file(title_x, "xray two");
  ASSERT_NO_FATAL_FAILURE(turn(13s));

  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  const std::int64_t native_again = wall_ms();
  sway.set_title_file(title_a, "notes.txt - beta");
  ASSERT_TRUE(sway.type(" "));
  const std::int64_t last_input = wall_ms();
  {
    const json::Ordered now = state();
    EXPECT_FALSE(now.contains("readingNotice")) << now.dump();
    EXPECT_TRUE(now["canReadTitles"].get<bool>());
  }
  // A minute without input: the compositor says the seat is idle, and the span stops.
  json::Ordered away;
  for (int i = 0; i < 90; ++i) {
    away = state();
    if (away["idle"].get<bool>()) break;
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(away["idle"].get<bool>()) << away.dump();
  const std::int64_t idle_seen = wall_ms();
  EXPECT_GE(idle_seen - last_input, 60'000);
  EXPECT_LE(idle_seen - last_input, 60'000 + kSlackMs);
  const json::Ordered later = state();
  ASSERT_TRUE(later["open"].is_object()) << later.dump();
  const std::int64_t open_end = later["open"]["endedAt"].get<std::int64_t>();
  EXPECT_LE(open_end, last_input + 60'000 + kSlackMs);
  quit();

  const std::vector<engine::Span> spans = day(native_from);
  std::string listing;
  for (const auto& s : spans) {
    listing += s.bundleId + " " + std::to_string(s.startedAt - native_from) + ".." +
               std::to_string(s.endedAt - native_from) + " " + s.title.value_or("") + "\n";
  }
  ASSERT_EQ(spans.size(), 3u) << listing;
  EXPECT_EQ(spans[0].bundleId, foot) << listing;
  EXPECT_NEAR(static_cast<double>(spans[0].startedAt), static_cast<double>(native_from), kSlackMs) << listing;
  EXPECT_NEAR(static_cast<double>(spans[0].endedAt), static_cast<double>(x_from), kSlackMs) << listing;
  EXPECT_EQ(spans[0].title, "notes.txt - alpha") << listing;
  EXPECT_EQ(spans[1].bundleId, xterm) << listing;
  EXPECT_NEAR(static_cast<double>(spans[1].startedAt), static_cast<double>(x_from), kSlackMs) << listing;
  EXPECT_NEAR(static_cast<double>(spans[1].endedAt), static_cast<double>(native_again), kSlackMs) << listing;
  EXPECT_EQ(spans[1].title, "xray two") << listing;
  EXPECT_EQ(spans[2].bundleId, foot) << listing;
  EXPECT_NEAR(static_cast<double>(spans[2].startedAt), static_cast<double>(native_again), kSlackMs) << listing;
  // Idle time is not counted: the span ends when the seat went idle, not when the program did.
  EXPECT_NEAR(static_cast<double>(spans[2].endedAt), static_cast<double>(last_input + 60'000), kSlackMs)
      << listing;
  EXPECT_EQ(spans[2].title, "notes.txt - beta") << listing;

  const std::string errors_text = testing_support::read_text(errors());
  EXPECT_EQ(errors_text.find("CRITICAL"), std::string::npos) << errors_text;
  EXPECT_EQ(errors_text.find("kelvo: cannot"), std::string::npos) << errors_text;
}

// The compositor ends under the program, as at the end of a session: the program does its exit
// work first, as on SIGTERM. The day file holds the span up to the last input, and state.json
// holds no open span that the next start would credit up to its own start.
TEST_F(WaylandProgram, WhenTheCompositorEndsTheOpenSpanIsSavedBeforeTheProgramGoes) {
  testing_support::Sway sway;
  ASSERT_TRUE(sway.ok()) << sway.problem();
  const auto title = sway.runtime() / "title";
  sway.set_title_file(title, "notes.txt - alpha");
  ASSERT_TRUE(sway.command("exec foot " + testing_support::Sway::title_loop(title)));
  ASSERT_TRUE(sway.wait_for("\"name\": \"notes.txt - alpha\"")) << sway.log();
  ASSERT_NO_FATAL_FAILURE(start(sway.socket(), "sway"));
  // The window open on the compositor too, as it may be at a logout.
  program_->send("show");
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  ASSERT_TRUE(sway.wait_for("\"app_id\": \"kelvo-desktop\""));
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  // Longer than the shortest span kept.
  const auto end = std::chrono::steady_clock::now() + 24s;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(sway.type(" "));
    std::this_thread::sleep_for(2s);
  }
  ASSERT_TRUE(sway.type(" "));
  const std::int64_t last_input = wall_ms();

  // The toolkit would end the program at once, before the observer could end the span for not
  // seeing the compositor: a saved span is the exit work's.
  ASSERT_EQ(kill(sway.pid(), SIGTERM), 0);
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 1) << program_->transcript();
  const std::vector<engine::Span> spans = day(last_input);
  ASSERT_EQ(spans.size(), 1u) << program_->transcript();
  EXPECT_EQ(spans[0].bundleId, *observe::app_id_for_class("", "foot"));
  EXPECT_GE(spans[0].endedAt - spans[0].startedAt, 20'000);
  EXPECT_NEAR(static_cast<double>(spans[0].endedAt), static_cast<double>(last_input), 2000.0);
  const auto state = engine::read_state(testing_support::read_text(data() / "state.json"));
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->tracker.open);
}

TEST_F(WaylandProgram, WhereNoReaderSeesNothingIsRecordedAndTheWindowSaysWhy) {
  const std::int64_t from = wall_ms();
  ASSERT_NO_FATAL_FAILURE(start((desktop_.root() / "no-compositor").string(), "GNOME"));
  const std::string says = "kelvo cannot connect to the Wayland display";
  // A hidden page is left alone: the notice is read where the user reads it, in the shown window.
  program_->send("show");
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  shows(says);
  std::this_thread::sleep_for(4s);
  const json::Ordered now = state();
  EXPECT_FALSE(now["canReadTitles"].get<bool>());
  EXPECT_TRUE(now["open"].is_null()) << now.dump();
  EXPECT_NE(now["readingNotice"].get<std::string>().find(says), std::string::npos);
  quit();
  EXPECT_EQ(day(from).size(), 0u);
  // Said once on standard error, not once a cycle, under the one prefix of its lines there.
  const std::string errors_text = testing_support::read_text(errors());
  const std::string line = "kelvo: cannot connect to the Wayland display";
  const auto first = errors_text.find(line);
  ASSERT_NE(first, std::string::npos) << errors_text;
  EXPECT_EQ(errors_text.find(line, first + 1), std::string::npos) << errors_text;
  EXPECT_EQ(errors_text.find("kelvo: kelvo"), std::string::npos) << errors_text;
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
