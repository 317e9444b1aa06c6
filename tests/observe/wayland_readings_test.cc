// The Wayland readers against a real compositor: headless sway with XWayland, a native terminal
// (foot) and an X11 one (xterm) taking turns in front, their titles changing, and the idle
// protocol's registered threshold passing and input resuming. The tests run from a working folder
// that only their own user may enter, as from a checkout in a 0700 home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "observe/linux_apps.h"
#include "observe/wayland/session.h"
#include "observe/wayland/source_readings.h"
#include "observe/wayland/wayland_sources.h"
#include "observe/sway.h"
#include "support/temp_dir.h"

namespace {

using observe::wayland::Connection;
using observe::wayland::SourceReadings;
using namespace std::chrono_literals;

// Asks `read` until it gives `want`, for up to 10 s (the compositor's events arrive on their own
// time); the last answer.
template <typename T>
T settled(const std::function<T()>& read, const T& want) {
  T last = read();
  for (int i = 0; i < 100 && last != want; ++i) {
    std::this_thread::sleep_for(100ms);
    last = read();
  }
  return last;
}

// The process works in a folder of its own, made 0700 by mkdtemp, while it lives.
class PrivateWorkingFolder {
 public:
  PrivateWorkingFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
  }
  ~PrivateWorkingFolder() { std::filesystem::current_path(previous_); }
  PrivateWorkingFolder(const PrivateWorkingFolder&) = delete;
  PrivateWorkingFolder& operator=(const PrivateWorkingFolder&) = delete;

 private:
  testing_support::TempDir folder_;
  std::filesystem::path previous_;
};

class Sway : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway.ok()) << sway.problem();
    title_a = sway.runtime() / "title-a";
    title_x = sway.runtime() / "title-x";
    sway.set_title_file(title_a, "notes.txt - alpha");
    sway.set_title_file(title_x, "xray one");
    ASSERT_TRUE(sway.command("exec foot " + testing_support::Sway::title_loop(title_a)));
    ASSERT_TRUE(sway.wait_for("\"app_id\": \"foot\"")) << sway.log();
    ASSERT_TRUE(sway.command("exec xterm -e " + testing_support::Sway::title_loop(title_x)));
    ASSERT_TRUE(sway.wait_for("\"class\": \"XTerm\"")) << sway.log();
    connection = Connection::open(sway.socket());
    ASSERT_TRUE(connection);
  }

  SourceReadings readings() {
    SourceReadings::Options options;
    options.window = observe::wayland::make_wlroots_window_source(connection);
    options.idle = observe::wayland::make_protocol_idle_source(connection, 60);
    options.window_missing = "no window";
    options.idle_missing = "no idle";
    options.asound_root = "/nonexistent";
    return SourceReadings(std::move(options));
  }

  // "<identifier> | <title>" of the front window, or "(none)".
  static std::string front(SourceReadings& r) {
    auto app = r.front_app();
    if (!app) return "(none)";
    return app->bundle_id.value_or("?") + " | " + r.front_window(*app).title.value_or("");
  }

  PrivateWorkingFolder working_folder;
  testing_support::Sway sway;
  std::filesystem::path title_a, title_x;
  std::shared_ptr<Connection> connection;
};

TEST_F(Sway, OffersTheForeignToplevelListAndKdeIdle) {
  EXPECT_TRUE(connection->has_foreign_toplevel());
  EXPECT_TRUE(connection->has_kde_idle());
  EXPECT_TRUE(connection->has_seat());
}

TEST_F(Sway, TheFrontWindowFollowsFocusAndTitlesNativeAndXWayland) {
  SourceReadings r = readings();
  const std::string foot = *observe::app_id_for_class("", "foot");
  const std::string xterm = *observe::app_id_for_class("", "XTerm");
  const std::function<std::string()> read = [&] { return front(r); };

  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  EXPECT_EQ(settled(read, foot + " | notes.txt - alpha"), foot + " | notes.txt - alpha");
  EXPECT_TRUE(r.trusted());
  EXPECT_TRUE(r.idle_seconds());
  EXPECT_EQ(r.notice(), std::nullopt);
  sway.set_title_file(title_a, "notes.txt - beta \xC3\xA9");
  EXPECT_EQ(settled(read, foot + " | notes.txt - beta \xC3\xA9"), foot + " | notes.txt - beta \xC3\xA9");

  ASSERT_TRUE(sway.command("[class=\"XTerm\"] focus"));
  EXPECT_EQ(settled(read, xterm + " | xray one"), xterm + " | xray one");
  sway.set_title_file(title_x, "xray two");
  EXPECT_EQ(settled(read, xterm + " | xray two"), xterm + " | xray two");

  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  EXPECT_EQ(settled(read, foot + " | notes.txt - beta \xC3\xA9"), foot + " | notes.txt - beta \xC3\xA9");

  // Closing the front window leaves the other one in front; closing both leaves nothing.
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] kill"));
  EXPECT_EQ(settled(read, xterm + " | xray two"), xterm + " | xray two");
  ASSERT_TRUE(sway.command("[class=\"XTerm\"] kill"));
  EXPECT_EQ(settled(read, std::string("(none)")), "(none)");
  EXPECT_TRUE(r.trusted());  // nothing in front is not blindness
}

TEST_F(Sway, MeetingApplicationsAreListedThroughTheSameReader) {
  ASSERT_TRUE(sway.command("exec foot --app-id=zoom " + testing_support::Sway::title_loop(title_a)));
  ASSERT_TRUE(sway.wait_for("\"app_id\": \"zoom\""));
  SourceReadings r = readings();
  const std::function<std::vector<std::string>()> read = [&] {
    r.front_app();
    return r.meeting_apps();
  };
  const std::vector<std::string> want = {*observe::app_id_for_class("", "zoom")};
  EXPECT_EQ(settled(read, want), want);
}

TEST_F(Sway, IdleIsTheRegisteredThresholdPassingAndInputEndsIt) {
  auto idle = observe::wayland::make_protocol_idle_source(connection, 1.5);
  ASSERT_TRUE(idle);
  ASSERT_TRUE(sway.type("a"));
  const std::function<bool()> passed = [&] { return idle->idle_seconds().value_or(0) >= 1.5; };
  EXPECT_EQ(idle->idle_seconds(), 0.0);
  EXPECT_TRUE(settled(passed, true));
  const double first = *idle->idle_seconds();
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(*idle->idle_seconds(), first);  // counts on from the threshold
  ASSERT_TRUE(sway.type("b"));
  EXPECT_FALSE(settled(passed, false));
  EXPECT_EQ(idle->idle_seconds(), 0.0);
}

// Debian 12's sway offers no input idle, only KDE's idle protocol, which a window holding off the
// screen saver keeps from firing: there such a window counts as presence, as the README says.
// (Where ext-idle-notify version 2 is offered, its input notification is used instead: see
// observe_idle_protocol_test.)
TEST_F(Sway, OffersOnlyIdleThatAWindowHoldingOffTheScreenSaverStops) {
  EXPECT_FALSE(connection->has_input_idle());
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] inhibit_idle open"));
  auto idle = observe::wayland::make_protocol_idle_source(connection, 1.0);
  ASSERT_TRUE(idle);
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(idle->idle_seconds(), 0.0);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] inhibit_idle none"));
  const std::function<bool()> passed = [&] { return idle->idle_seconds().value_or(0) >= 1.0; };
  EXPECT_TRUE(settled(passed, true));
}

TEST_F(Sway, TheSessionsReadingsAreTheCompositorsNeverX11s) {
  observe::SessionEnvironment env{"wayland", sway.socket(), ":999", "sway"};
  auto r = observe::session_readings(env);
  ASSERT_TRUE(sway.command("[app_id=\"foot\"] focus"));
  const std::function<std::string()> read = [&] {
    auto app = r->front_app();
    return app ? app->bundle_id.value_or("?") : std::string("(none)");
  };
  const std::string foot = *observe::app_id_for_class("", "foot");
  EXPECT_EQ(settled(read, foot), foot);
  EXPECT_EQ(r->idle_seconds(), 0.0);
  EXPECT_EQ(r->notice(), std::nullopt);
}

TEST(WaylandSession, WithoutACompositorNothingIsReadAndTheNoticeSaysWhy) {
  observe::SessionEnvironment env{"wayland", "/nonexistent/wayland-9", ":0", "GNOME"};
  auto r = observe::session_readings(env);
  EXPECT_EQ(r->front_app(), std::nullopt);
  EXPECT_FALSE(r->trusted());
  EXPECT_EQ(r->idle_seconds(), std::nullopt);
  ASSERT_TRUE(r->notice());
  EXPECT_NE(r->notice()->find("cannot connect to the Wayland display"), std::string::npos);
  EXPECT_NE(r->notice()->find("Nothing is tracked"), std::string::npos);
}

TEST(WaylandSession, KindFromTheEnvironment) {
  using observe::SessionKind;
  struct Case {
    observe::SessionEnvironment env;
    SessionKind kind;
  };
  const Case cases[] = {
      {{"wayland", "wayland-0", ":0", ""}, SessionKind::Wayland},  // XWayland's DISPLAY too
      {{"x11", "", ":0", ""}, SessionKind::X11},
      {{"x11", "wayland-0", ":0", ""}, SessionKind::X11},  // a nested compositor in X11
      {{"", "wayland-0", "", ""}, SessionKind::Wayland},
      {{"tty", "", ":1", ""}, SessionKind::X11},  // startx from a console
      {{"", "", "", ""}, SessionKind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(observe::session_kind(c.env), c.kind)
        << c.env.session_type << "/" << c.env.wayland_display << "/" << c.env.x11_display;
  }
}

}  // namespace
