// scripts/install and scripts/uninstall on the program of this build, into temporary
// prefixes: what the install writes, the application menu's entry as the desktop reads it, the
// program started from that entry under Xvfb, the login start, and an uninstall that quits the
// running program and leaves only the user's data, naming it.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/install_fixture.h"
#include "lib/bus_environment.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"

namespace {

namespace fs = std::filesystem;
using install_test::entry_value;
using install_test::quoted;
using install_test::read_text;
using install_test::run;
using install_test::script;
using testing::HasSubstr;

constexpr const char* kIdentifier = "com.electron.kelvo-desktop";

class InstallGui : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
  }

  fs::path root() const { return desktop_.root(); }
  fs::path autostart() const { return root() / "config/autostart/kelvo-desktop.desktop"; }

  void install(const fs::path& prefix) {
    const auto done = run(script("install") + " --build " + quoted(KELVO_BINARY_DIR) + " " + quoted(prefix));
    ASSERT_EQ(done.status, 0) << done.output;
  }
  install_test::Run uninstall_output(const fs::path& prefix) { return run(script("uninstall") + " " + quoted(prefix)); }
  void uninstall(const fs::path& prefix) {
    const auto done = uninstall_output(prefix);
    ASSERT_EQ(done.status, 0) << done.output;
  }

  shell_test::Desktop desktop_;
};

TEST_F(InstallGui, TheProgramStartsFromItsMenuEntryAndUninstallLeavesOnlyTheData) {
  // A blank in the prefix: the entry's Exec must quote the path.
  const fs::path prefix = root() / "home/my apps";
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  const fs::path folder = prefix / "opt/kelvo";
  const fs::path program = folder / "kelvo-desktop";
  const fs::path entry = prefix / "share/applications/kelvo-desktop.desktop";

  // The install folder as the updater expects it, the entry and the icons, and the list of
  // exactly these files.
  EXPECT_EQ(read_text(folder / ".kelvo-install"), "kelvo-desktop " KELVO_VERSION_TEXT " " KELVO_PLATFORM "\n");
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  std::set<std::string> expected{(folder / ".kelvo-install").string(), program.string(), entry.string(),
                                 (prefix / "share/kelvo-desktop/installed-files").string()};
  for (const char* size : {"32x32", "128x128", "256x256"}) {
    expected.insert((prefix / "share/icons/hicolor" / size / "apps/kelvo-desktop.png").string());
  }
  for (const auto& icon : fs::directory_iterator(fs::path(KELVO_SOURCE_DIR) / "icons")) {
    if (icon.path().filename().string().ends_with("-symbolic.svg")) {
      expected.insert((prefix / "share/icons/hicolor/symbolic/apps" / icon.path().filename()).string());
    }
  }
  EXPECT_EQ(install_test::files_below(prefix), expected);
  std::set<std::string> listed;
  std::istringstream list(read_text(prefix / "share/kelvo-desktop/installed-files"));
  for (std::string line; std::getline(list, line);) listed.insert(line);
  EXPECT_EQ(listed, expected);

  const auto valid = run("desktop-file-validate " + quoted(entry));
  EXPECT_EQ(valid.status, 0) << valid.output;
  EXPECT_EQ(valid.output, "");
  const std::string text = read_text(entry);
  EXPECT_NE(entry_value(text, "Comment"), "");
  EXPECT_EQ(entry_value(text, "Exec"), "\"" + program.string() + "\"");
  EXPECT_EQ(entry_value(text, "Icon"), "kelvo-desktop");
  EXPECT_EQ(entry_value(text, "Name"), "kelvo Desktop");
  EXPECT_THAT(entry_value(text, "Categories"), HasSubstr("Office;"));
  const std::string wm_class = entry_value(text, "StartupWMClass");

  // Started as the entry says, its window carries the class the entry names.
  {
    shell_test::Program started({program.string()}, root() / "program.log");
    const auto window = install_test::wait_for_window("kelvo");
    ASSERT_TRUE(window.has_value()) << read_text(root() / "program.log");
    EXPECT_EQ(shell_test::window_facts(*window).res_class, wm_class);
    EXPECT_EQ(wm_class, "kelvo-desktop");

    // Starting at login is on at first: the entry it writes starts the installed program, and
    // looks like the menu's entry in a list of login items.
    EXPECT_TRUE(install_test::eventually([&] { return fs::exists(autostart()); }));
    const std::string login = read_text(autostart());
    EXPECT_EQ(entry_value(login, "Exec"), "\"" + fs::canonical(program).string() + "\" --hidden");
    EXPECT_EQ(entry_value(login, "Icon"), entry_value(text, "Icon"));
    EXPECT_EQ(entry_value(login, "Comment"), entry_value(text, "Comment"));
    const auto login_valid = run("desktop-file-validate " + quoted(autostart()));
    EXPECT_EQ(login_valid.output, "");
    EXPECT_TRUE(install_test::eventually([&] { return fs::exists(root() / "data" / kIdentifier / "data/state.json"); }));

    // Uninstalled while it runs: asked to quit first, it ends as at the end of a session.
    const auto done = uninstall_output(prefix);
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_THAT(done.output, HasSubstr("kelvo is running (process " + std::to_string(started.pid()) + ")"));
    EXPECT_EQ(started.wait_exit(), 0);
    // What stays is named, so that it can be found.
    EXPECT_THAT(done.output, HasSubstr((root() / "data" / kIdentifier).string() + ": what kelvo tracked"));
    EXPECT_THAT(done.output, HasSubstr((root() / "cache" / kIdentifier).string() + ": its web view's cache"));
  }
  EXPECT_EQ(install_test::files_below(prefix), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(autostart()));
  EXPECT_TRUE(fs::exists(root() / "data" / kIdentifier / "data/state.json"));
}

// Uninstall quits only the program it removes, and removes nothing while that program stays.
TEST_F(InstallGui, UninstallQuitsOnlyItsOwnProgramAndRemovesNothingWhileItRuns) {
  const fs::path mine = root() / "home/.local";
  const fs::path other = root() / "usr/local";
  ASSERT_NO_FATAL_FAILURE(install(mine));
  ASSERT_NO_FATAL_FAILURE(install(other));
  {
    shell_test::Program started({(other / "opt/kelvo/kelvo-desktop").string(), "--hidden"}, root() / "other.log");
    ASSERT_TRUE(install_test::eventually([&] { return fs::exists(autostart()); })) << read_text(root() / "other.log");
    ASSERT_NO_FATAL_FAILURE(uninstall(mine));
    EXPECT_TRUE(install_test::running(started.pid()));
    started.signal(SIGTERM);
    EXPECT_EQ(started.wait_exit(), 0);
  }

  // A program of the install that does not quit when asked (here one that ignores SIGTERM):
  // every file stays.
  ASSERT_NO_FATAL_FAILURE(install(mine));
  const fs::path program = fs::canonical(mine / "opt/kelvo/kelvo-desktop");
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  const std::set<std::string> installed = install_test::files_below(mine);
  shell_test::Program stubborn({"/bin/sh", "-c", "trap '' TERM; exec " + quoted(program.string()) + " 120"});
  ASSERT_TRUE(install_test::eventually([&] { return fs::read_symlink("/proc/" + std::to_string(stubborn.pid()) + "/exe") == program; }));
  const auto refused = uninstall_output(mine);
  EXPECT_NE(refused.status, 0);
  EXPECT_THAT(refused.output, HasSubstr("did not quit"));
  EXPECT_THAT(refused.output, HasSubstr("nothing was removed"));
  EXPECT_EQ(install_test::files_below(mine), installed);
  EXPECT_TRUE(install_test::running(stubborn.pid()));
  stubborn.signal(SIGKILL);
  EXPECT_TRUE(stubborn.wait_exit().has_value());
  ASSERT_NO_FATAL_FAILURE(uninstall(mine));
  EXPECT_EQ(install_test::files_below(mine), std::set<std::string>{});
}

// A program whose file was removed while it ran never writes that file's path into the login
// start: switched off and on, the entry stays away; once a program is at that path again (a new
// install), the entry names it.
TEST_F(InstallGui, TheLoginStartNeverNamesARemovedProgram) {
  fs::create_directories(root() / "home/.local/opt/kelvo");
  const fs::path program = fs::canonical(root() / "home/.local/opt/kelvo") / "kelvo-desktop";
  auto place_program = [&] {
    std::error_code linked;
    fs::create_hard_link(DRIVEN_DESKTOP_PATH, program, linked);
    if (linked) fs::copy_file(DRIVEN_DESKTOP_PATH, program);
  };
  place_program();
  shell_test::Program started({program.string(), "--hidden"}, root() / "program.log");
  ASSERT_TRUE(started.expect("setup")) << started.transcript();
  ASSERT_TRUE(started.expect("loaded kelvo://app/")) << started.transcript();
  ASSERT_TRUE(install_test::eventually([&] { return fs::exists(autostart()); }));
  auto set_login_start = [&](bool on) {
    started.send(std::string("js return await window.__kelvo.invoke('act', {action: {type: 'set-launch-at-login', enabled: ") +
                 (on ? "true" : "false") + "}});");
    EXPECT_EQ(shell_test::page_answer(started), "null");
  };

  fs::remove(program);
  set_login_start(false);
  EXPECT_FALSE(fs::exists(autostart()));
  set_login_start(true);
  EXPECT_FALSE(fs::exists(autostart())) << read_text(autostart());
  EXPECT_THAT(read_text(root() / "program.log"),
              HasSubstr("login start not written: the program's file " + program.string() + " was removed"));

  place_program();
  set_login_start(false);
  set_login_start(true);
  EXPECT_EQ(entry_value(read_text(autostart()), "Exec"), "\"" + program.string() + "\" --hidden");
  started.signal(SIGTERM);
  EXPECT_EQ(started.wait_exit(), 0);
}

// A login start written by a run from a build folder follows the program into its install; a
// second install replaces the first; uninstall removes only the login start of its own program.
TEST_F(InstallGui, TheLoginStartFollowsTheInstall) {
  const fs::path prefix = root() / "home/.local";
  fs::create_directories(autostart().parent_path());
  {
    std::ofstream out(autostart());
    out << "[Desktop Entry]\nType=Application\nName=kelvo Desktop\n"
           "Exec=\"/src/kelvo/build/main/src/lib/kelvo-desktop\" --hidden\nTerminal=false\n";
  }
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  const std::string program = fs::canonical(prefix / "opt/kelvo/kelvo-desktop").string();
  EXPECT_EQ(read_text(autostart()), "[Desktop Entry]\nType=Application\nName=kelvo Desktop\nExec=\"" + program +
                                        "\" --hidden\nTerminal=false\n");

  // Installed again over itself: still one install, and the login start still points at it.
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  EXPECT_TRUE(fs::exists(prefix / "opt/kelvo/.kelvo-install"));
  EXPECT_EQ(entry_value(read_text(autostart()), "Exec"), "\"" + program + "\" --hidden");
  // An update that was cut off left a folder beside the install folder.
  fs::create_directories(prefix / "opt/.kelvo.new-AbC123/part");

  ASSERT_NO_FATAL_FAILURE(uninstall(prefix));
  EXPECT_EQ(install_test::files_below(prefix), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(autostart()));

  // A login start that a program elsewhere (a build folder) wrote since the install stays.
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  {
    std::ofstream out(autostart());
    out << "[Desktop Entry]\nExec=\"/elsewhere/kelvo-desktop\" --hidden\n";
  }
  ASSERT_NO_FATAL_FAILURE(uninstall(prefix));
  EXPECT_TRUE(fs::exists(autostart()));
}

// Nothing is written where the scripts would have to guess.
TEST_F(InstallGui, RefusesWhatItCannotInstallOrRemoveSafely) {
  const fs::path odd = root() / "home/100%";
  auto done = run(script("install") + " --build " + quoted(KELVO_BINARY_DIR) + " " + quoted(odd));
  EXPECT_NE(done.status, 0);
  EXPECT_FALSE(fs::exists(odd));

  // A folder of the same name that no install made is not taken over.
  const fs::path prefix = root() / "home/other";
  fs::create_directories(prefix / "opt/kelvo");
  done = run(script("install") + " --build " + quoted(KELVO_BINARY_DIR) + " " + quoted(prefix));
  EXPECT_NE(done.status, 0);
  EXPECT_THAT(done.output, HasSubstr("was not installed by this script"));

  // A list that names a file outside its prefix removes nothing.
  const fs::path victim = root() / "home/keep.txt";
  { std::ofstream(victim) << "mine"; }
  fs::create_directories(prefix / "share/kelvo-desktop");
  { std::ofstream(prefix / "share/kelvo-desktop/installed-files") << victim.string() << "\n"; }
  done = run(script("uninstall") + " " + quoted(prefix));
  EXPECT_NE(done.status, 0);
  EXPECT_TRUE(fs::exists(victim));
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
