// The GNOME readers against a real headless GNOME Shell on private buses: the idle monitor
// passing its threshold with no input and resuming on input, our extension installed into the
// user's folder, loaded by GNOME at its next start, and reporting native Wayland and XWayland
// windows as they take the focus and change their titles, and what the program records while
// the extension is switched off and on again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "observe/desktop_bus/desktop_session.h"
#include "observe/desktop_bus/recording.h"
#include "observe/desktop_bus/gnome.h"
#include "observe/desktop_bus/kwin.h"
#include "observe/desktop_bus/mutter_idle.h"
#include "observe/wayland/session.h"

namespace {

using testing_support::Child;
using testing_support::DesktopSession;
using testing_support::eventually;

constexpr const char* kDriverUuid = "kelvo-test-driver@kelvo";
const std::filesystem::path kSourceDir = KELVO_SOURCE_DIR;
const std::filesystem::path kTestWindow = KELVO_TEST_WINDOW;

// GNOME's own settings as the keyfile backend keeps them.
std::vector<std::string> enabled_extensions() {
  GSettings* settings = g_settings_new("org.gnome.shell");
  gchar** list = g_settings_get_strv(settings, "enabled-extensions");
  std::vector<std::string> out;
  for (gchar** p = list; *p; ++p) out.emplace_back(*p);
  g_strfreev(list);
  g_object_unref(settings);
  return out;
}

void set_enabled_extensions(const std::vector<const char*>& uuids) {
  GSettings* settings = g_settings_new("org.gnome.shell");
  std::vector<const gchar*> list(uuids.begin(), uuids.end());
  list.push_back(nullptr);
  g_settings_set_strv(settings, "enabled-extensions", list.data());
  g_settings_sync();
  g_object_unref(settings);
}

// The running GNOME Shell's major version, as its program says.
int shell_major() {
  std::string text;
  if (FILE* out = popen("gnome-shell --version", "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, out)) text += buffer;
    pclose(out);
  }
  const auto digit = text.find_first_of("0123456789");
  return digit == std::string::npos ? 0 : std::atoi(text.c_str() + digit);
}

// The Extensions app's switch.
bool switch_extension(const char* uuid, bool on) {
  return testing_support::bus_call_true("org.gnome.Shell", "/org/gnome/Shell",
                                        "org.gnome.Shell.Extensions",
                                        on ? "EnableExtension" : "DisableExtension", uuid);
}

void set_user_extensions_off(bool off) {
  GSettings* settings = g_settings_new("org.gnome.shell");
  g_settings_set_boolean(settings, "disable-user-extensions", off);
  g_settings_sync();
  g_object_unref(settings);
}

class GnomeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ready()) << "private buses did not start";
    // The test driver, installed as a user's extension would be.
    const auto folder = session_.root() / "data" / "gnome-shell" / "extensions" / kDriverUuid;
    std::filesystem::create_directories(folder);
    for (const char* name : {"metadata.json", "extension.js"}) {
      std::filesystem::copy_file(
          kSourceDir / "tests/observe/desktop_bus/gnome-test-extension" / name, folder / name);
    }
    set_enabled_extensions({kDriverUuid});
  }

  void TearDown() override { testing_support::stop_compositor(shell_); }

  // Starts GNOME Shell and waits until the test driver answers.
  void start_shell() {
    // GNOME Shell keeps this file for its first minute and starts without extensions while it
    // finds one (it takes a quick restart for a crash); a new login has none.
    std::filesystem::remove(session_.root() / "run" / "gnome-shell-disable-extensions");
    std::vector<std::string> args = {"gnome-shell", "--headless", "--wayland",
                                     "--virtual-monitor", "1280x800", "--wayland-display",
                                     "kelvo-test"};
    if (!session_.x11_usable()) args.push_back("--no-x11");
    shell_ = Child(args, session_.log("gnome-shell"));
    ASSERT_TRUE(eventually([&] { return activate(""), driver_up_; },
                           std::chrono::seconds(40)))
        << "GNOME Shell did not start:\n" << testing_support::read_text(session_.log("gnome-shell"));
    setenv("WAYLAND_DISPLAY", "kelvo-test", 1);
    x_server_.reset();
  }

  // Waits for the running Shell's XWayland, into x_server_; whether it came.
  bool find_x_display() {
    return eventually([&] {
      x_server_ = testing_support::find_xwayland(shell_.pid());
      return x_server_.has_value();
    }, std::chrono::seconds(40));
  }

  // Asks the driver to focus the window with this title; whether it found one.
  bool activate(const std::string& title) {
    GVariant* reply = testing_support::bus_call(
        "org.gnome.Shell", "/org/kelvo/TestDriver", "org.kelvo.TestDriver", "Activate",
        g_variant_new("(s)", title.c_str()), G_VARIANT_TYPE("(b)"));
    driver_up_ = reply != nullptr;
    if (!reply) return false;
    gboolean found = FALSE;
    g_variant_get(reply, "(b)", &found);
    g_variant_unref(reply);
    return found;
  }

  void nudge() {
    GVariant* reply = testing_support::bus_call("org.gnome.Shell", "/org/kelvo/TestDriver",
                                                "org.kelvo.TestDriver", "Nudge", nullptr,
                                                nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // Whether the source reads "active" while input keeps coming. Input given once is
  // followed by idle a threshold later: on a busy machine a single look may come after both.
  template <typename Source>
  bool seen_active_while_nudged(Source& idle,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return eventually(
        [&] {
          nudge();
          auto s = idle.idle_seconds();
          return s && *s == 0.0;
        },
        limit);
  }

  Child open_window(const std::string& title, bool xwayland) {
    return testing_support::open_window(session_, kTestWindow, title, xwayland, x_server_);
  }

  DesktopSession session_;
  Child shell_;
  bool driver_up_ = false;
  std::optional<testing_support::Xwayland> x_server_;
};

TEST(DesktopBusAbsent, NoReaderWithoutItsDesktop) {
  DesktopSession session;
  ASSERT_TRUE(session.ready());
  // A session bus with none of the desktops on it.
  EXPECT_EQ(observe::make_mutter_idle_source(60), nullptr);
  EXPECT_EQ(observe::make_gnome_window_source(), nullptr);
  EXPECT_EQ(observe::make_kwin_window_source(), nullptr);
  auto installed = observe::install_gnome_extension();
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("GNOME Shell is not running"), std::string::npos);
}

TEST_F(GnomeSession, IdlePassesTheThresholdWithoutInputAndEndsOnInput) {
  start_shell();
  auto idle = observe::make_mutter_idle_source(1.0);
  ASSERT_NE(idle, nullptr);
  // Input now, so that the first answer is "active".
  ASSERT_TRUE(seen_active_while_nudged(*idle));
  // No input: the threshold passes.
  ASSERT_TRUE(eventually([&] {
    auto s = idle->idle_seconds();
    return s && *s >= 1.0;
  }));
  const double first = *idle->idle_seconds();
  // Time since the threshold counts on without further asking.
  ASSERT_TRUE(eventually([&] { return *idle->idle_seconds() >= first + 0.3; }));
  ASSERT_TRUE(seen_active_while_nudged(*idle));
  // And the watch is set again: a second idle stretch is seen too.
  ASSERT_TRUE(eventually([&] {
    auto s = idle->idle_seconds();
    return s && *s >= 1.0;
  }));
  // Mutter gone: not known, never "active"; back, and the watches are set on the new one.
  testing_support::stop_compositor(shell_);
  ASSERT_TRUE(eventually([&] { return !idle->idle_seconds().has_value(); }));
  start_shell();
  ASSERT_TRUE(seen_active_while_nudged(*idle));
  ASSERT_TRUE(eventually([&] {
    auto s = idle->idle_seconds();
    return s && *s >= 1.0;
  }));
}

// A Shell too busy to answer when the reader comes (a login, when the program starts with the
// desktop): the first calls time out, and the watches are set once the Shell answers again.
TEST_F(GnomeSession, IdleIsReadOnceABusyShellAnswers) {
  start_shell();
  ASSERT_EQ(kill(shell_.pid(), SIGSTOP), 0);
  auto idle = observe::make_mutter_idle_source(1.0);
  ASSERT_NE(idle, nullptr);
  // Asked and not answered yet: no failure to report so far.
  EXPECT_FALSE(idle->idle_seconds().has_value());
  EXPECT_TRUE(idle->awaiting_first_answer());
  // Past the calls' time-out, nothing is known, and nothing is taken for "active".
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_FALSE(idle->idle_seconds().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(idle->awaiting_first_answer());  // it has failed now
  ASSERT_EQ(kill(shell_.pid(), SIGCONT), 0);
  ASSERT_TRUE(seen_active_while_nudged(*idle, std::chrono::seconds(30)));
  ASSERT_TRUE(eventually([&] {
    auto s = idle->idle_seconds();
    return s && *s >= 1.0;
  }));
}

TEST_F(GnomeSession, ExtensionInstalledLoadsAtNextStartAndReportsTheFrontWindow) {
  start_shell();
  auto source = observe::make_gnome_window_source();
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->available());
  EXPECT_EQ(source->focused(), std::nullopt);
  // The session's readings take this reader on GNOME and, until it loads, say what to do.
  const observe::SessionEnvironment gnome{"wayland", "kelvo-test", "", "GNOME"};
  {
    auto readings = observe::session_readings(gnome);
    EXPECT_EQ(readings->front_app(), std::nullopt);
    EXPECT_FALSE(readings->trusted());
    readings->idle_seconds();
    ASSERT_TRUE(readings->notice());
    EXPECT_NE(readings->notice()->find("GNOME Shell extension"), std::string::npos)
        << *readings->notice();
  }

  // With the user's extensions turned off in GNOME, the extension would never load: say so.
  set_user_extensions_off(true);
  auto refused = observe::install_gnome_extension();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("Use Extensions"), std::string::npos) << refused.error();
  set_user_extensions_off(false);

  auto folder = observe::install_gnome_extension();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, session_.root() / "data/gnome-shell/extensions" / observe::kGnomeExtensionUuid);
  EXPECT_TRUE(std::filesystem::exists(*folder / "extension.js"));
  const auto enabled = enabled_extensions();
  EXPECT_NE(std::find(enabled.begin(), enabled.end(), observe::kGnomeExtensionUuid),
            enabled.end());
  EXPECT_NE(std::find(enabled.begin(), enabled.end(), kDriverUuid), enabled.end());
  // As on Wayland: nothing changes before the next login.
  EXPECT_FALSE(source->available());

  // The next login; the source made before it reads through the new Shell.
  testing_support::stop_compositor(shell_);
  start_shell();
  ASSERT_TRUE(eventually([&] { return source->available(); }))
      << testing_support::read_text(session_.log("gnome-shell"));

  Child alpha = open_window("Alpha native", false);
  ASSERT_TRUE(eventually([&] { return activate("Alpha native"); }));
  ASSERT_TRUE(eventually([&] {
    auto f = source->focused();
    return f && f->title == "Alpha native";
  }));
  auto front = source->focused();
  EXPECT_EQ(front->app_id, "kelvo-test-window");
  EXPECT_EQ(front->pid, alpha.pid());
  EXPECT_FALSE(front->xwayland);

  alpha.say("Alpha renamed");
  ASSERT_TRUE(eventually([&] {
    auto f = source->focused();
    return f && f->title == "Alpha renamed";
  }));
  {
    auto readings = observe::session_readings(gnome);
    ASSERT_TRUE(eventually([&] {
      auto app = readings->front_app();
      return app && readings->front_window(*app).title == "Alpha renamed";
    }));
    EXPECT_TRUE(readings->trusted());
  }

  if (!session_.x11_usable()) {
    GTEST_SKIP() << "no XWayland here (/tmp/.X11-unix is not usable)";
  }
  ASSERT_TRUE(find_x_display()) << "no XWayland came up:\n"
                                << testing_support::read_text(session_.log("gnome-shell"));
  Child beta = open_window("Beta on X", true);
  ASSERT_TRUE(eventually([&] { return activate("Beta on X"); }))
      << x_server_->display << "\n" << testing_support::read_text(session_.log("windows"));
  ASSERT_TRUE(eventually([&] {
    auto f = source->focused();
    return f && f->title == "Beta on X";
  })) << testing_support::read_text(session_.log("windows"));
  front = source->focused();
  EXPECT_TRUE(front->xwayland);
  EXPECT_EQ(front->pid, beta.pid());
  EXPECT_EQ(front->app_id, "Kelvo-test-window");
  EXPECT_EQ(front->instance, "kelvo-test-window");

  auto all = source->windows();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].title == "Alpha renamed" ? all[1].title : all[0].title, "Beta on X");

  // Back to the native window; then it closes and the list follows.
  ASSERT_TRUE(activate("Alpha renamed"));
  ASSERT_TRUE(eventually([&] {
    auto f = source->focused();
    return f && f->title == "Alpha renamed" && !f->xwayland;
  }));
  alpha.stop();
  ASSERT_TRUE(eventually([&] { return source->windows().size() == 1; }));

  // The Shell gone: the source says it cannot see.
  testing_support::stop_compositor(shell_);
  ASSERT_TRUE(eventually([&] { return !source->available(); }));
  EXPECT_EQ(source->focused(), std::nullopt);
  EXPECT_TRUE(source->windows().empty());
}

// The extension switched off in the Extensions app with a window in front, and another window
// brought to front: nothing is recorded from then on and the notice says why; switched on
// again, the front window is recorded. And at the start, while GNOME's idle monitor has not
// answered yet, no notice: nothing has failed.
TEST_F(GnomeSession, NothingIsRecordedWhileTheExtensionIsOff) {
  const int major = shell_major();
  ASSERT_GE(major, 43);
  ASSERT_TRUE(observe::write_gnome_extension(session_.root() / "data", major));
  set_enabled_extensions({kDriverUuid, observe::kGnomeExtensionUuid});
  start_shell();
  Child alpha = open_window("Alpha native", false);
  Child beta = open_window("Beta native", false);
  ASSERT_TRUE(eventually([&] { return activate("Beta native") && activate("Alpha native"); }));
  ASSERT_TRUE(eventually([] {
    GVariant* report = testing_support::bus_call("org.gnome.Shell", "/org/kelvo/FrontWindow",
                                                 "org.kelvo.FrontWindow", "Report", nullptr,
                                                 G_VARIANT_TYPE("(s)"));
    if (report) g_variant_unref(report);
    return report != nullptr;
  })) << "the extension did not load";
  nudge();

  const observe::SessionEnvironment gnome{"wayland", "kelvo-test", "", "GNOME"};
  testing_support::Recording recording(observe::session_readings(gnome));
  ASSERT_TRUE(recording.until([&] { return recording.last_end("Alpha native") > 0; }))
      << recording.notice().value_or("");
  EXPECT_FALSE(recording.noticed(""));

  const std::int64_t off_at = engine::now_ms();
  ASSERT_TRUE(switch_extension(observe::kGnomeExtensionUuid, false));
  ASSERT_TRUE(activate("Beta native"));
  recording.run_for(std::chrono::seconds(6));
  EXPECT_LE(recording.last_end("Alpha native"), off_at + 1500);
  EXPECT_EQ(recording.last_end("Beta native"), 0);
  // The notice shows once sight has been lost for longer than a moment.
  ASSERT_TRUE(recording.until([&] { return recording.notice().has_value(); }));
  EXPECT_NE(recording.notice()->find("GNOME Shell extension"), std::string::npos)
      << *recording.notice();

  ASSERT_TRUE(switch_extension(observe::kGnomeExtensionUuid, true));
  const std::int64_t on_at = engine::now_ms();
  ASSERT_TRUE(recording.until([&] { return recording.last_end("Beta native") > on_at; }));
  EXPECT_EQ(recording.notice(), std::nullopt);
}

}  // namespace
