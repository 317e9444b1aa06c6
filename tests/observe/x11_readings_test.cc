#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, Status) would otherwise reach it.
#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace {

using observe::x11::X11Readings;
using testing_support::Desktop;
using testing_support::Xvfb;

class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    desktop.emplace(server.display());
    ASSERT_NE(desktop->display(), nullptr);
    readings.emplace(X11Readings::Options{server.display(), "/nonexistent"});
  }

  Xvfb server;
  std::optional<Desktop> desktop;
  std::optional<X11Readings> readings;
};

TEST_F(X11, ReadsTheActiveWindow) {
  const Window w = desktop->window(
      {"Alacritty", "Alacritty", "notes.txt \xE2\x80\x94 vim", "notes.txt - vim", 4242});
  desktop->window({"firefox", "firefox", "Other", std::nullopt, 7});
  desktop->set_active(w);

  const auto app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_TRUE(readings->trusted());
  EXPECT_EQ(app->bundle_id, "org.alacritty");
  EXPECT_EQ(app->name, "Alacritty");
  EXPECT_EQ(app->pid, 4242);
  EXPECT_EQ(readings->front_window(*app).title, "notes.txt \xE2\x80\x94 vim");
  EXPECT_EQ(readings->front_window(*app).document, std::nullopt);
}

TEST_F(X11, TitlesAndIdentifiers) {
  struct Case {
    Desktop::Spec spec;
    std::optional<std::string> id, name, title;
  };
  const Case cases[] = {
      // Invalid UTF-8 in the UTF-8 title reads with replacement characters.
      {{"code", "Code", "bad \xFF title", std::nullopt, {}},
       "com.microsoft.VSCode", "Code", "bad \xEF\xBF\xBD title"},
      // Only the old title, in Latin-1.
      {{"gimp", "Gimp-2.10", std::nullopt, "Caf\xE9", {}}, "Gimp-2.10", "Gimp-2.10",
       "Caf\xC3\xA9"},
      {{"xterm", "XTerm", std::nullopt, std::nullopt, 1}, "XTerm", "XTerm", std::nullopt},
      {{"Navigator", "firefox", "", std::nullopt, {}}, "org.mozilla.firefox", "firefox",
       std::nullopt},
      {{"kelvo-desktop", "Kelvo-desktop", "kelvo", std::nullopt, {}}, "Kelvo-desktop",
       "Kelvo-desktop", "kelvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.klass);
    desktop->set_active(desktop->window(c.spec));
    const auto app = readings->front_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundle_id, c.id);
    EXPECT_EQ(app->name, c.name);
    EXPECT_EQ(readings->front_window(*app).title, c.title);
  }
}

TEST_F(X11, NoFrontApplication) {
  EXPECT_EQ(readings->front_app(), std::nullopt);  // no window manager has set anything
  EXPECT_TRUE(readings->trusted());
  desktop->set_active(0);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  const Window gone = desktop->window({"kitty", "kitty", "x", std::nullopt, 1});
  desktop->destroy(gone);
  desktop->set_active(gone);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  EXPECT_TRUE(readings->trusted());
}

TEST_F(X11, WindowVanishesMidRead) {
  const Window w = desktop->window({"kitty", "kitty", "build", std::nullopt, 5});
  desktop->set_active(w);
  const auto app = readings->front_app();
  ASSERT_TRUE(app);
  desktop->destroy(w);
  EXPECT_EQ(readings->front_window(*app).title, std::nullopt);
  EXPECT_TRUE(readings->trusted());
  // The connection is still good for the next cycle.
  desktop->set_active(desktop->window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 6}));
  EXPECT_EQ(readings->front_app()->bundle_id, "us.zoom.xos");
}

TEST_F(X11, RunningMeetingApplications) {
  std::vector<Window> clients = {
      desktop->window({"zoom", "zoom", "Zoom", std::nullopt, 1}),
      desktop->window({"slack", "Slack", "general", std::nullopt, 2}),
      desktop->window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 1}),
      desktop->window({"Navigator", "firefox", "page", std::nullopt, 3}),
      desktop->window({"discord", "discord", "x", std::nullopt, 4}),
  };
  desktop->destroy(clients.back());  // still listed, already gone
  desktop->set_clients(clients);
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{});  // not connected yet
  readings->front_app();
  EXPECT_EQ(readings->meeting_apps(),
            (std::vector<std::string>{"com.tinyspeck.slackmacgap", "us.zoom.xos"}));
}

TEST_F(X11, InputResetsTheIdleTime) {
  // The server counts from its start; wait until that count can be told apart from a reset.
  double before = readings->idle_seconds();
  for (int i = 0; i < 200 && before < 0.2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    before = readings->idle_seconds();
  }
  ASSERT_GE(before, 0.2);
  Display* d = desktop->display();
  XTestFakeMotionEvent(d, -1, 10, 10, CurrentTime);
  XSync(d, False);
  EXPECT_LT(readings->idle_seconds(), 0.1);
}

TEST_F(X11, ALostDisplayIsNoErrorAndIsNotTrusted) {
  desktop->set_active(desktop->window({"kitty", "kitty", "x", std::nullopt, 1}));
  ASSERT_TRUE(readings->front_app());
  readings->idle_seconds();
  desktop.reset();
  server.stop(SIGKILL);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  EXPECT_FALSE(readings->trusted());
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{});
  EXPECT_EQ(readings->idle_seconds(), 0);
  EXPECT_EQ(readings->idle_seconds(), 0);
}

TEST(X11WithoutDisplay, ReadsNothing) {
  X11Readings readings(X11Readings::Options{":65000", "/nonexistent"});
  EXPECT_EQ(readings.front_app(), std::nullopt);
  EXPECT_FALSE(readings.trusted());
  EXPECT_FALSE(readings.mic_in_use());
  EXPECT_EQ(readings.meeting_apps(), std::vector<std::string>{});
  EXPECT_EQ(readings.idle_seconds(), 0);
}

}  // namespace
