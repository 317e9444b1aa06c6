// The observer over the real engine, X11 readings on a private Xvfb and a temporary data folder:
// the thread itself in real time (about 25 s), and cycles on a moved clock around a real xterm.
#include <gtest/gtest.h>

#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "engine/tracker.h"
#include "observe/observer.h"
#include "observe/steps.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace {

struct CountingHost final : engine::Host {
  std::atomic<int> changes{0};
  std::mutex mutex;
  std::optional<engine::Snapshot> last;
  void changed(const engine::Snapshot& snapshot, std::int64_t) override {
    ++changes;
    std::lock_guard lock(mutex);
    last = snapshot;
  }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

// An engine over an empty data folder.
engine::Shared engine_in(const testing_support::TempDir& data, std::shared_ptr<engine::Host> host) {
  std::filesystem::create_directories(data / "history");
  engine::Inner inner;
  inner.store.dir = data.path();
  inner.store.history_dir = data / "history";
  inner.own_app_ids = {"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop",
                       "kelvo-desktop.exe", "kelvo desktop.exe"};
  return engine::Shared(std::move(inner), std::move(host));
}

std::vector<engine::Span> day_files(const testing_support::TempDir& data) {
  std::vector<engine::Span> spans;
  for (const auto& file : std::filesystem::directory_iterator(data / "history")) {
    auto day = store::read_day_file(file.path());
    EXPECT_TRUE(day) << file.path();
    if (day) spans.insert(spans.end(), day->begin(), day->end());
  }
  return spans;
}

// Runs a program with DISPLAY set; its output is dropped. The pid, or -1.
pid_t start_program(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> env_text = {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=/tmp"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs a program to its end and gives its first line of output; none when it failed.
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
  auto host = std::make_shared<CountingHost>();
  const engine::Shared shared = engine_in(data, host);

  observe::x11::X11Readings readings({server.display(), data / "no-asound"});
  observe::SystemTabs tabs;
  {
    std::jthread observer([&](std::stop_token stop) {
      observe::observer_loop(shared, readings, tabs, observe::program_steps(), stop);
    });
    std::this_thread::sleep_for(std::chrono::seconds(25));
  }  // stops and joins the loop

  EXPECT_TRUE(std::filesystem::exists(data / "state.json"));  // the periodic save
  {
    auto section = shared.lock();
    ASSERT_TRUE(section->store.state.tracker.open);
    // What the program does at exit: close the open span, which commits and saves it.
    const std::int64_t now = engine::now_ms();
    engine::close_span(*section, false, now);
    section.publish_if_changed(now);
  }
  const std::vector<engine::Span> spans = day_files(data);
  ASSERT_EQ(spans.size(), 1u);
  const engine::Span& span = spans[0];
  EXPECT_EQ(span.bundleId, "org.alacritty");
  EXPECT_EQ(span.app, "Alacritty");
  EXPECT_EQ(span.title, "notes.txt \xE2\x80\x94 vim");
  EXPECT_EQ(span.context.category, "code");
  EXPECT_GE(span.endedAt - span.startedAt, 20'000);
  EXPECT_LE(span.endedAt - span.startedAt, 30'000);
  EXPECT_GE(host->changes.load(), 2);  // the first reading, the span becoming visible
}

// No window manager runs: a real xterm given the keyboard focus (as a user's script or a
// launcher gives it) is in front and its time is recorded; once the focus is on the root, nothing
// is recorded after the moment it was last seen, and the window and tray say why.
TEST(ObserverOnX11, WithoutAWindowManagerTheFocusedXtermIsRecorded) {
  testing_support::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const pid_t xterm = start_program(server.display(), {"xterm", "-T", "build log", "-e", "sleep", "600"});
  ASSERT_GT(xterm, 0) << "xterm did not start";
  const auto window = output_of(server.display(), "timeout 20 xdotool search --sync --classname xterm");
  ASSERT_TRUE(window) << "xterm's window did not appear";
  ASSERT_TRUE(output_of(server.display(), "xdotool windowfocus --sync " + *window + " && echo focused"));

  testing_support::TempDir data;
  auto host = std::make_shared<CountingHost>();
  const engine::Shared shared = engine_in(data, host);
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

  testing_support::Desktop desktop(server.display());
  desktop.focus(desktop.root());
  const std::int64_t last_seen = now - 1000;
  for (const std::int64_t until = now + 10'000; now <= until; now += 1000) cycle();
  {
    std::lock_guard lock(host->mutex);
    ASSERT_TRUE(host->last && host->last->readingNotice);
    EXPECT_NE(host->last->readingNotice->find("cannot see the front window"), std::string::npos)
        << *host->last->readingNotice;
  }
  EXPECT_FALSE(shared.lock()->store.state.tracker.open);
  const std::vector<engine::Span> spans = day_files(data);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].bundleId, "xterm");
  EXPECT_EQ(spans[0].startedAt, T);
  EXPECT_GE(spans[0].endedAt, last_seen - 1000);
  EXPECT_LE(spans[0].endedAt, last_seen);

  kill(xterm, SIGTERM);
  waitpid(xterm, nullptr, 0);
}

}  // namespace
