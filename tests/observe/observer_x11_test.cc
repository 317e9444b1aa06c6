// The observer over the real engine, X11 readings on a private Xvfb and a temporary data folder:
// the thread itself in real time (about 25 s), and cycles on a moved clock around a real xterm.
#include <gtest/gtest.h>

#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"

#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "engine/engine_fixture.h"
#include "engine/tracker.h"
#include "observe/observer.h"
#include "observe/steps.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace {

// The program's engine over a temporary folder (its data in root/data).
engine::Shared engine_in(const std::filesystem::path& root, std::shared_ptr<engine::Host> host) {
  return engine::Shared(testing_support::make_inner(root), std::move(host));
}

std::vector<engine::Span> day_files(const std::filesystem::path& root) {
  std::vector<engine::Span> spans;
  for (const auto& file : std::filesystem::directory_iterator(root / "data" / "history")) {
    auto day = store::read_day_file(file.path());
    EXPECT_TRUE(day) << file.path();
    if (day) spans.insert(spans.end(), day->begin(), day->end());
  }
  return spans;
}

// Runs a shell command line on the display to its end and gives the first line of its output;
// none when it failed.
std::optional<std::string> output_of(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " " + command;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[256] = {};
  const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (pclose(pipe) != 0 || !got) return std::nullopt;
  std::string text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(ObserverOnX11, RecordsTheActiveWindowIntoTheDayFile) {
  testing_support::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  testing_support::Desktop desktop(server.display());
  desktop.set_active(desktop.window(
      {"Alacritty", "Alacritty", "notes.txt \xE2\x80\x94 vim", std::nullopt, 4242}));

  testing_support::TempDir data;
  auto host = std::make_shared<testing_support::RecordingHost>();
  const engine::Shared shared = engine_in(data.path(), host);

  observe::x11::X11Readings readings({server.display(), data / "no-asound"});
  observe::SystemTabs tabs;
  {
    std::jthread observer([&](std::stop_token stop) {
      observe::observer_loop(shared, readings, tabs, observe::program_steps(), stop);
    });
    std::this_thread::sleep_for(std::chrono::seconds(25));
  }  // stops and joins the loop

  EXPECT_TRUE(std::filesystem::exists(data / "data" / "state.json"));  // the periodic save
  {
    auto section = shared.lock();
    ASSERT_TRUE(section->store.state.tracker.open);
    // What the program does at exit: close the open span, which commits and saves it.
    const std::int64_t now = engine::now_ms();
    engine::close_span(*section, false, now);
    section.publish_if_changed(now);
  }
  const std::vector<engine::Span> spans = day_files(data.path());
  ASSERT_EQ(spans.size(), 1u);
  const engine::Span& span = spans[0];
  EXPECT_EQ(span.bundleId, "org.alacritty");
  EXPECT_EQ(span.app, "Alacritty");
  EXPECT_EQ(span.title, "notes.txt \xE2\x80\x94 vim");
  EXPECT_EQ(span.context.category, "code");
  EXPECT_GE(span.endedAt - span.startedAt, 20'000);
  EXPECT_LE(span.endedAt - span.startedAt, 30'000);
  EXPECT_GE(host->snapshots.size(), 2u);  // the first reading, the span becoming visible
}

// No window manager runs: a real xterm given the keyboard focus (as a user's script or a
// launcher gives it) is in front and its time is recorded; once the focus is on the root, nothing
// is recorded after the first cycle that could not see it, and the window and tray say why.
TEST(ObserverOnX11, WithoutAWindowManagerTheFocusedXtermIsRecorded) {
  testing_support::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const auto xterm = output_of(server.display(),
                              "xterm -T 'build log' -e sleep 600 >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(xterm) << "xterm did not start";
  testing_support::Desktop desktop(server.display());
  const auto window = desktop.shown_window("xterm");
  ASSERT_TRUE(window) << "xterm's window did not appear";
  desktop.focus(*window);

  testing_support::TempDir data;
  auto host = std::make_shared<testing_support::RecordingHost>();
  const engine::Shared shared = engine_in(data.path(), host);
  observe::x11::X11Readings readings({server.display(), data / "no-asound"});
  observe::SystemTabs tabs;
  const observe::Steps steps = observe::program_steps();
  // Cycles a second apart on a moved clock: the readings are the server's as it is now, and it
  // has just had input.
  constexpr std::int64_t T = 1'767'000'000'000;
  std::int64_t now = T;
  const auto cycle = [&] { observe::run_cycle(shared, readings, tabs, steps, [&] { return now; }); };
  for (; now <= T + 30'000; now += 1000) cycle();
  {
    auto section = shared.lock();
    ASSERT_TRUE(section->store.state.tracker.open);
    const engine::Span& open = *section->store.state.tracker.open;
    EXPECT_EQ(open.bundleId, "xterm");
    EXPECT_EQ(open.app, "XTerm");
    EXPECT_EQ(open.title, "build log");
    EXPECT_EQ(open.context.category, "code");
  }

  desktop.focus(desktop.root());
  const std::int64_t last_seen = now - 1000;
  for (const std::int64_t until = now + 10'000; now <= until; now += 1000) cycle();
  ASSERT_FALSE(host->snapshots.empty());
  const auto& notice = host->snapshots.back().readingNotice;
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("cannot see the front window"), std::string::npos) << *notice;
  EXPECT_FALSE(shared.lock()->store.state.tracker.open);
  const std::vector<engine::Span> spans = day_files(data.path());
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].bundleId, "xterm");
  EXPECT_EQ(spans[0].startedAt, T);
  EXPECT_GE(spans[0].endedAt, last_seen - 1000);
  EXPECT_LE(spans[0].endedAt, last_seen + 1000);

  kill(std::stoi(*xterm), SIGTERM);
}

}  // namespace
