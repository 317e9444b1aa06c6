// The KWin reader against a real headless KWin (Wayland, with XWayland) on private buses: the
// program's script loaded over D-Bus, native Wayland and XWayland windows reported as they take
// the focus and change their titles, the script unloaded when the reader goes, and loaded
// again when something else unloads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "observe/desktop_bus/desktop_session.h"
#include "observe/desktop_bus/kwin.h"
#include "observe/desktop_bus/recording.h"
#include "observe/wayland/session.h"

namespace {

using testing_support::Child;
using testing_support::DesktopSession;
using testing_support::eventually;

const std::filesystem::path kTestWindow = KELVO_TEST_WINDOW;

bool script_loaded(const char* plugin) {
  return testing_support::bus_call_true("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                        "isScriptLoaded", plugin);
}

class KwinSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ready()) << "private buses did not start";
    // Debian's kwin_wayland carries a file capability that a container may refuse to run; a
    // copy has none.
    kwin_ = session_.root() / "kwin_wayland";
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin_);
    start_kwin();
  }

  void TearDown() override { testing_support::stop_compositor(kwin_process_); }

  void start_kwin() {
    std::vector<std::string> args = {kwin_.string(), "--virtual", "--socket", "kelvo-test",
                                     "--no-lockscreen", "--no-global-shortcuts",
                                     "--width", "1280", "--height", "800"};
    if (session_.x11_usable()) args.push_back("--xwayland");
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    kwin_process_ = Child(args, session_.log("kwin"));
    unsetenv("QT_QPA_PLATFORM");
    // Up once its scripting object answers, not only its name.
    ASSERT_TRUE(eventually([&] { return scripting_up(); }, std::chrono::seconds(60)))
        << "KWin did not start:\n" << testing_support::read_text(session_.log("kwin"));
    setenv("WAYLAND_DISPLAY", "kelvo-test", 1);
    x_server_.reset();
  }

  bool scripting_up() {
    GVariant* reply = testing_support::bus_call("org.kde.KWin", "/Scripting",
                                                "org.kde.kwin.Scripting", "isScriptLoaded",
                                                g_variant_new("(s)", "none"),
                                                G_VARIANT_TYPE("(b)"));
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  // Waits for the running KWin's XWayland, into x_server_; whether it came.
  bool find_x_display() {
    return eventually([&] {
      x_server_ = testing_support::find_xwayland(kwin_process_.pid());
      return x_server_.has_value();
    }, std::chrono::seconds(40));
  }

  // Activates the window with this caption through a one-off script, as a click would.
  void activate(const std::string& caption) {
    const auto path = session_.root() / "activate.js";
    std::ofstream(path) << "const wanted = " << '"' << caption << '"' << ";\n"
                        << "for (const c of workspace.clientList())\n"
                        << "    if (c.caption === wanted) workspace.activeClient = c;\n";
    GVariant* r = testing_support::bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                            "unloadScript", g_variant_new("(s)", "kelvo-test-activate"),
                                            nullptr);
    if (r) g_variant_unref(r);
    r = testing_support::bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                  "loadScript",
                                  g_variant_new("(ss)", path.c_str(), "kelvo-test-activate"),
                                  nullptr);
    if (r) g_variant_unref(r);
    r = testing_support::bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start",
                                  nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

  Child open_window(const std::string& title, bool xwayland) {
    return testing_support::open_window(session_, kTestWindow, title, xwayland, x_server_);
  }

  DesktopSession session_;
  std::filesystem::path kwin_;
  Child kwin_process_;
  std::optional<testing_support::Xwayland> x_server_;
};

TEST_F(KwinSession, ScriptReportsTheFrontWindowAndIsUnloadedAtTheEnd) {
  auto source = observe::make_kwin_window_source();
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->available());
  EXPECT_TRUE(script_loaded("kelvo-front-window"));

  Child alpha = open_window("Alpha native", false);
  ASSERT_TRUE(eventually([&] {
    activate("Alpha native");
    auto f = source->focused();
    return f && f->title == "Alpha native";
  })) << testing_support::read_text(session_.log("windows"));
  auto front = source->focused();
  EXPECT_EQ(front->app_id, "kelvo-test-window");
  EXPECT_EQ(front->pid, alpha.pid());
  EXPECT_FALSE(front->xwayland);

  alpha.say("Alpha renamed");
  ASSERT_TRUE(eventually([&] {
    auto f = source->focused();
    return f && f->title == "Alpha renamed";
  }));

  if (!session_.x11_usable()) {
    GTEST_SKIP() << "no XWayland here (/tmp/.X11-unix is not usable)";
  }
  ASSERT_TRUE(find_x_display()) << "no XWayland came up:\n"
                                << testing_support::read_text(session_.log("kwin"));
  {
    Child beta = open_window("Beta on X", true);
    ASSERT_TRUE(eventually([&] {
      activate("Beta on X");
      auto f = source->focused();
      return f && f->title == "Beta on X";
    })) << testing_support::read_text(session_.log("windows"));
    front = source->focused();
    EXPECT_TRUE(front->xwayland);
    EXPECT_EQ(front->pid, beta.pid());
    // KWin gives X11 classes in lower case.
    EXPECT_EQ(front->app_id, "kelvo-test-window");
    EXPECT_EQ(front->instance, "kelvo-test-window");
    EXPECT_EQ(source->windows().size(), 2u);

    activate("Alpha renamed");
    ASSERT_TRUE(eventually([&] {
      auto f = source->focused();
      return f && f->title == "Alpha renamed" && !f->xwayland;
    }));
    beta.stop();
    ASSERT_TRUE(eventually([&] { return source->windows().size() == 1; }));
  }

  // Gone with the reader: the script, and its file.
  source.reset();
  EXPECT_FALSE(script_loaded("kelvo-front-window"));
  const auto folder = session_.root() / "run" / "kelvo";
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(KwinSession, SaysItCannotSeeWhileKwinIsGoneAndLoadsTheScriptIntoTheNextOne) {
  auto source = observe::make_kwin_window_source();
  ASSERT_NE(source, nullptr);
  {
    Child alpha = open_window("Alpha native", false);
    ASSERT_TRUE(eventually([&] { return source->focused().has_value(); }));
    testing_support::stop_compositor(kwin_process_);
    ASSERT_TRUE(eventually([&] { return !source->available(); }));
    EXPECT_EQ(source->focused(), std::nullopt);
    EXPECT_TRUE(source->windows().empty());
  }

  start_kwin();
  ASSERT_TRUE(eventually([&] { return source->available(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(script_loaded("kelvo-front-window"));
  {
    Child gamma = open_window("Gamma native", false);
    ASSERT_TRUE(eventually([&] {
      activate("Gamma native");
      auto f = source->focused();
      return f && f->title == "Gamma native" && f->pid == gamma.pid();
    }));
  }

  // A KWin too busy to answer when its name comes (a slow start on a loaded machine): the
  // first load times out, and the script goes in once KWin answers again.
  testing_support::stop_compositor(kwin_process_);
  ASSERT_TRUE(eventually([&] { return !source->available(); }));
  start_kwin();
  ASSERT_EQ(kill(kwin_process_.pid(), SIGSTOP), 0);
  EXPECT_FALSE(source->available());
  ASSERT_EQ(kill(kwin_process_.pid(), SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return source->available(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(script_loaded("kelvo-front-window"));
}

// The script unloaded behind the reader's back, another window brought to front: the reader
// finds it gone within its check, loads it again and records the new front window. While KWin
// does not answer, the reader cannot tell whether its script runs: nothing is recorded, the
// notice says why, and recording goes on once KWin answers again.
TEST_F(KwinSession, AnUnloadedScriptIsLoadedAgainAndNothingIsTakenOnTrust) {
  Child alpha = open_window("Alpha native", false);
  Child beta = open_window("Beta native", false);
  const observe::SessionEnvironment kde{"wayland", "kelvo-test", "", "KDE"};
  testing_support::Recording recording(observe::session_readings(kde));
  // Each window in front once, Alpha last: a window still opening would take the focus by
  // itself, and the script still loaded would report it.
  int cycles = 0;
  ASSERT_TRUE(recording.until([&] {
    if (cycles++ % 10 == 0) activate("Beta native");
    return recording.last_end("Beta native") > 0;
  }, std::chrono::seconds(30))) << recording.notice().value_or("");
  const std::int64_t beta_seen_at = recording.last_end("Beta native");
  cycles = 0;
  ASSERT_TRUE(recording.until([&] {
    if (cycles++ % 10 == 0) activate("Alpha native");
    return recording.last_end("Alpha native") > beta_seen_at;
  }, std::chrono::seconds(30))) << recording.notice().value_or("");

  const std::int64_t unloaded_at = engine::now_ms();
  ASSERT_TRUE(testing_support::bus_call_true("org.kde.KWin", "/Scripting",
                                             "org.kde.kwin.Scripting", "unloadScript",
                                             "kelvo-front-window"));
  // KWin drops an unloaded script a moment later; until then it still reports.
  ASSERT_TRUE(eventually([] { return !script_loaded("kelvo-front-window"); }));
  activate("Beta native");
  ASSERT_TRUE(recording.until([&] { return recording.last_end("Beta native") > unloaded_at; }));
  EXPECT_LE(recording.last_end("Alpha native"), unloaded_at + 3500);
  EXPECT_TRUE(script_loaded("kelvo-front-window"));

  const std::int64_t stopped_at = engine::now_ms();
  ASSERT_EQ(kill(kwin_process_.pid(), SIGSTOP), 0);
  recording.run_for(std::chrono::seconds(8));
  EXPECT_LE(recording.last_end("Beta native"), stopped_at + 4500);
  // The notice shows once sight has been lost for longer than a moment.
  EXPECT_TRUE(recording.until(
      [&] { return recording.noticed("KWin is not running kelvo's window script"); }));
  ASSERT_EQ(kill(kwin_process_.pid(), SIGCONT), 0);
  const std::int64_t resumed_at = engine::now_ms();
  ASSERT_TRUE(recording.until([&] {
    return recording.last_end("Beta native") > resumed_at && !recording.notice();
  }, std::chrono::seconds(30)));
}

}  // namespace
