// scripts/install and scripts/uninstall on the program of this build, into temporary
// prefixes: what the install writes, the application menu's entry as the desktop reads it, the
// program started from that entry under Xvfb, the login start, and an uninstall that leaves
// only the user's data.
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
  void uninstall(const fs::path& prefix) {
    const auto done = run(script("uninstall") + " " + quoted(prefix));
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

    // Starting at login is on at first: the entry it writes starts the installed program.
    EXPECT_TRUE(install_test::eventually([&] { return fs::exists(autostart()); }));
    EXPECT_EQ(entry_value(read_text(autostart()), "Exec"), "\"" + fs::canonical(program).string() + "\" --hidden");
    EXPECT_TRUE(install_test::eventually([&] { return fs::exists(root() / "data" / kIdentifier / "data/state.json"); }));
    started.signal(SIGTERM);
    EXPECT_TRUE(started.wait_exit().has_value());
  }

  ASSERT_NO_FATAL_FAILURE(uninstall(prefix));
  EXPECT_EQ(install_test::files_below(prefix), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(autostart()));
  EXPECT_TRUE(fs::exists(root() / "data" / kIdentifier / "data/state.json"));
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
