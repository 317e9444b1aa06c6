// The real program under Xvfb with a window manager (openbox) and terminals (xterm):
// - the window manager is killed under the program, which then follows the keyboard focus as on
//   a desktop without one, and takes the manager's word again once one runs;
// - a dialog whose class names no application (as Tk names its dialogs) counts as the
//   application of the window it belongs to.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/records.h"
#include "bus_environment.h"
#include "context/config.h"
#include "fake_service.h"
#include "shell/desktop_session.h"
#include "store/days.h"
#include "store/store.h"
#include "support/eventually.h"
#include "terminals.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include "observe/xvfb.h"

namespace {

using namespace std::chrono_literals;
using shell_test::Program;
using lib_test::stay;
using test_support::eventually;

// The program reads the front window once a cycle (1 s and its own work, slower under load):
// a span's edge is the first cycle after the change it marks.
constexpr std::int64_t kCycleMs = 1'500;
// A change is noted once the tool that made it returns, a little after it was made.
constexpr std::int64_t kNotedLateMs = 300;
// Each stretch is longer than the shortest span the program keeps (20 s).
constexpr auto kStretch = 22s;

// Brings the window titled `title` to the front, as a user does through the window manager,
// once it is shown: the dialogs this test makes may not be mapped yet (lib_test::activate also
// finds a minimised window, which these tests never need).
bool activate(const std::string& title) {
  return shell_test::xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowactivate",
                              "--sync", "%1"});
}

std::unique_ptr<Program> start_openbox(const std::filesystem::path& log) {
  return std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, log);
}

// The spans stored, from the history's day files.
std::vector<engine::Span> stored_spans(const std::filesystem::path& data) {
  std::vector<engine::Span> spans;
  for (const auto& entry : std::filesystem::directory_iterator(data / "history")) {
    if (entry.path().extension() != ".json") continue;
    auto day = store::read_day_file(entry.path());
    EXPECT_TRUE(day) << entry.path();
    if (day) spans.insert(spans.end(), day->begin(), day->end());
  }
  std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.startedAt < y.startedAt; });
  return spans;
}

std::vector<engine::Span> titled(const std::vector<engine::Span>& spans, const std::string& title) {
  std::vector<engine::Span> out;
  std::copy_if(spans.begin(), spans.end(), std::back_inserter(out), [&](const auto& s) { return s.title == title; });
  return out;
}

// Milliseconds of `spans` that lie between `from` and `until`.
std::int64_t within(const std::vector<engine::Span>& spans, std::int64_t from, std::int64_t until) {
  std::int64_t sum = 0;
  for (const auto& s : spans) sum += std::max<std::int64_t>(0, std::min(s.endedAt, until) - std::max(s.startedAt, from));
  return sum;
}

class WindowManager : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
    ASSERT_NE(service_.start(), 0);  // not paired: nothing is asked of it, but nothing leaves the machine
    setenv("KELVO_BASE_URL", service_.base_url().c_str(), 1);
    openbox_ = start_openbox(root() / "openbox.log");
    ASSERT_TRUE(eventually(shell_test::window_manager_running, 10s)) << "openbox did not start";
    x_.emplace(getenv("DISPLAY"));
  }
  void TearDown() override { service_.stop(); }

  const std::filesystem::path& root() const { return desktop_.root(); }
  std::filesystem::path data() const { return root() / "data" / std::string(context::config().identifier) / "data"; }

  // A terminal titled `name`, whose window's instance is `name` too and whose class is `klass`;
  // its client window once shown.
  std::unique_ptr<Program> terminal(const std::string& name, const std::string& klass, Window* shown) {
    auto program = std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/xterm", "-name", name, "-class", klass, "-T", name, "-e", "sleep", "3600"},
        root() / (name + ".log"));
    const auto window = x_->shown_window(name);
    *shown = window.value_or(0);
    return program;
  }

  void start_program() {
    program_ = std::make_unique<Program>(std::vector<std::string>{DRIVEN_DESKTOP_PATH, "--hidden"},
                                         root() / "program.log");
    ASSERT_TRUE(program_->expect("setup", 60s)) << program_->transcript();
  }
  void quit_program() {
    program_->send("quit");
    ASSERT_EQ(program_->wait_exit(30s), 0) << program_->transcript();
  }

  shell_test::Desktop desktop_;
  fake::Service service_;
  std::unique_ptr<Program> openbox_;
  std::optional<testing_support::Desktop> x_;
  std::unique_ptr<Program> program_;
};

// openbox is killed (-9) while A is in front: its root properties stay and keep naming A. The
// user gives B the keyboard focus and works in it for 22 s: B is recorded, A is not. openbox
// starts again and A is brought to the front; then the manager names B active while the focus
// stays on A, and B is in front as the manager says.
TEST_F(WindowManager, KilledItsLeftPropertiesAreNotBelievedUntilOneRunsAgain) {
  Window a = 0;
  Window b = 0;
  auto term_a = terminal("alpha", "Alpha", &a);
  auto term_b = terminal("beta", "Beta", &b);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NO_FATAL_FAILURE(start_program());
  stay(2s);

  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a1 = engine::now_ms();
  stay(kStretch);
  openbox_->signal(SIGKILL);
  ASSERT_TRUE(openbox_->wait_exit(10s).has_value());
  const std::int64_t killed = engine::now_ms();
  ASSERT_TRUE(eventually([] { return !shell_test::window_manager_running(); }, 5s));
  // The server puts the terminals back on the root; the focus is given to B as no window manager
  // does any more (a launcher, a script, a click-to-focus of the toolkit).
  const auto b_shown = x_->shown_window("beta");
  ASSERT_EQ(b_shown, b);
  x_->focus(b);
  const std::int64_t b1 = engine::now_ms();
  stay(kStretch);

  openbox_ = start_openbox(root() / "openbox-again.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running, 10s)) << "openbox did not start again";
  ASSERT_TRUE(activate("alpha"));
  const std::int64_t a2 = engine::now_ms();
  stay(kStretch);
  // The manager's word, not the focus: B named active while the focus stays on A.
  XChangeProperty(x_->display(), x_->root(), XInternAtom(x_->display(), "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&b), 1);
  XSync(x_->display(), False);
  const std::int64_t b2 = engine::now_ms();
  stay(kStretch);
  const std::int64_t end = engine::now_ms();
  ASSERT_NO_FATAL_FAILURE(quit_program());

  const auto spans = stored_spans(data());
  std::string all;
  for (const auto& s : spans) {
    all += " " + s.title.value_or("") + " [" + std::to_string(s.startedAt - a1) + ", " + std::to_string(s.endedAt - a1) + "]";
  }
  const auto a_spans = titled(spans, "alpha");
  const auto b_spans = titled(spans, "beta");
  std::printf("killed at %lld, B focused at %lld, openbox back and A at %lld, B named at %lld; stored:%s\n",
              static_cast<long long>(killed - a1), static_cast<long long>(b1 - a1), static_cast<long long>(a2 - a1),
              static_cast<long long>(b2 - a1), all.c_str());
  std::printf("while openbox was dead (%.1f s): A credited %.1f s, B %.1f s\n",
              static_cast<double>(a2 - killed) / 1000, static_cast<double>(within(a_spans, killed, a2)) / 1000,
              static_cast<double>(within(b_spans, killed, a2)) / 1000);

  // A until B had the focus, B from then until openbox was back, A again, then B as named.
  ASSERT_EQ(a_spans.size(), 2u) << all;
  ASSERT_EQ(b_spans.size(), 2u) << all;
  struct Edge {
    const char* what;
    std::int64_t stored;
    std::int64_t happened;
  };
  const Edge edges[] = {
      {"A's start", a_spans[0].startedAt, a1},     {"A's end at B's focus", a_spans[0].endedAt, b1},
      {"B's start", b_spans[0].startedAt, b1},     {"B's end when A is back", b_spans[0].endedAt, a2},
      {"A's start again", a_spans[1].startedAt, a2}, {"A's end when B is named", a_spans[1].endedAt, b2},
      {"B's start when named", b_spans[1].startedAt, b2},
  };
  for (const Edge& edge : edges) {
    EXPECT_GE(edge.stored, edge.happened - kNotedLateMs) << edge.what << ":" << all;
    EXPECT_LE(edge.stored, edge.happened + kCycleMs) << edge.what << ":" << all;
  }
  EXPECT_EQ(within(a_spans, b1 + kCycleMs, a2 - kNotedLateMs), 0) << all;
  EXPECT_GE(b_spans[1].endedAt, end - kCycleMs) << all;
}

// A dialog of class "Toplevel", transient for a terminal, is recorded as the terminal's
// application under its own title; a dialog that names a known application of its own is that
// application. Another application is in front before them, so that the dialog's span starts
// with it.
TEST_F(WindowManager, ADialogOfNoKnownApplicationIsItsOwnersApplication) {
  Window owner = 0;
  Window other = 0;
  auto term = terminal("owner", "XTerm", &owner);
  auto other_term = terminal("other", "Other", &other);
  ASSERT_NE(owner, 0u);
  ASSERT_NE(other, 0u);
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(activate("other"));
  stay(3s);

  x_->window({"about", "Toplevel", "About owner", "About owner", {}, {}, owner});
  ASSERT_TRUE(activate("About owner"));
  const std::int64_t about = engine::now_ms();
  stay(kStretch);
  x_->window({"kitty", "kitty", "Open file", "Open file", {}, {}, owner});
  ASSERT_TRUE(activate("Open file"));
  stay(kStretch);
  ASSERT_NO_FATAL_FAILURE(quit_program());

  const auto spans = stored_spans(data());
  std::string all;
  for (const auto& s : spans) all += " " + s.title.value_or("") + ": " + s.bundleId + " (" + s.app + ")";
  std::printf("stored:%s\n", all.c_str());
  const auto dialog = titled(spans, "About owner");
  ASSERT_EQ(dialog.size(), 1u) << all;
  EXPECT_EQ(dialog[0].bundleId, "xterm");
  EXPECT_EQ(dialog[0].app, "XTerm");
  EXPECT_GE(dialog[0].startedAt, about - kNotedLateMs) << all;
  EXPECT_LE(dialog[0].startedAt, about + kCycleMs) << all;
  const auto own = titled(spans, "Open file");
  ASSERT_EQ(own.size(), 1u) << all;
  EXPECT_EQ(own[0].bundleId, "net.kovidgoyal.kitty");
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
