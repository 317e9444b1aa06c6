// The KWin reader against a real headless KWin (Wayland, with XWayland) on private buses: the
// program's script loaded over D-Bus, native Wayland and XWayland windows reported as they take
// the focus and change their titles, and the script unloaded when the reader goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "observe/desktop_bus/desktop_session.h"
#include "observe/desktop_bus/kwin.h"

namespace {

using testing_support::Child;
using testing_support::DesktopSession;
using testing_support::eventually;

const std::filesystem::path kTestWindow = KELVO_TEST_WINDOW;

bool script_loaded(const char* plugin) {
  GVariant* reply = testing_support::bus_call("org.kde.KWin", "/Scripting",
                                              "org.kde.kwin.Scripting", "isScriptLoaded",
                                              g_variant_new("(s)", plugin), G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean loaded = FALSE;
  g_variant_get(reply, "(b)", &loaded);
  g_variant_unref(reply);
  return loaded;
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

  void start_kwin() {
    const auto before = testing_support::x_displays();
    std::vector<std::string> args = {kwin_.string(), "--virtual", "--socket", "kelvo-test",
                                     "--no-lockscreen", "--no-global-shortcuts",
                                     "--width", "1280", "--height", "800"};
    if (session_.x11_usable()) args.push_back("--xwayland");
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    kwin_process_ = Child(args, session_.log("kwin"));
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(eventually([&] { return script_loaded("none"), scripting_up(); },
                           std::chrono::seconds(40)))
        << "KWin did not start:\n" << testing_support::read_text(session_.log("kwin"));
    setenv("WAYLAND_DISPLAY", "kelvo-test", 1);
    if (session_.x11_usable()) {
      eventually([&] {
        for (const auto& d : testing_support::x_displays()) {
          if (!before.contains(d)) x_display_ = d;
        }
        return !x_display_.empty();
      }, std::chrono::seconds(10));
    }
  }

  bool scripting_up() {
    GVariant* reply = testing_support::bus_call("org.kde.KWin", "/Scripting",
                                                "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                                nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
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
    // KWin keeps XWayland's cookie in the runtime folder.
    return testing_support::open_window(session_, kTestWindow, title, xwayland, x_display_,
                                        "xauth_");
  }

  DesktopSession session_;
  std::filesystem::path kwin_;
  Child kwin_process_;
  std::string x_display_;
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

  if (x_display_.empty()) {
    GTEST_SKIP() << "no XWayland here (/tmp/.X11-unix is not usable)";
  }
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
    kwin_process_.stop();
    ASSERT_TRUE(eventually([&] { return !source->available(); }));
    EXPECT_EQ(source->focused(), std::nullopt);
    EXPECT_TRUE(source->windows().empty());
  }

  start_kwin();
  ASSERT_TRUE(eventually([&] { return source->available(); }));
  EXPECT_TRUE(script_loaded("kelvo-front-window"));
  Child gamma = open_window("Gamma native", false);
  ASSERT_TRUE(eventually([&] {
    activate("Gamma native");
    auto f = source->focused();
    return f && f->title == "Gamma native" && f->pid == gamma.pid();
  }));
}

}  // namespace
