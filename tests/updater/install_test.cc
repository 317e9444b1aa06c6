#include "updater/install.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"
#include "updater/fixtures.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;
using testing_support::read_text;
using testing_support::write_text;

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    fs::create_directories(folder);
    write_text(folder / ".kelvo-install", "");
    write_text(folder / "kelvo-desktop", "old program");
    fs::permissions(folder / "kelvo-desktop", fs::perms(0755));
    write_text(folder / "old-only.txt", "old");
  }

  // Everything in the parent folder, so that a leftover sibling shows.
  std::set<std::string> parent_listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  }

  void expect_untouched() const {
    EXPECT_EQ(read_text(folder / "kelvo-desktop"), "old program");
    EXPECT_TRUE(fs::exists(folder / "old-only.txt"));
    EXPECT_FALSE(fs::exists(dir / "escaped"));
    EXPECT_EQ(parent_listing(), std::set<std::string>{"app"});
  }

  testing_support::TempDir dir;
  const fs::path folder = dir / "app";
  const InstallTarget target{folder, "kelvo-desktop"};
};

TEST_F(InstallTest, PackageReplacesTheWholeFolder) {
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchanging rename" : "two renames");
    const std::string version = exchange ? "2.4.0" : "2.5.0";
    const auto result = install_package(target, release_package(version), {.exchange = exchange});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_text(folder / "share/version.txt"), version);
    EXPECT_EQ(read_text(folder / "kelvo-desktop"), "#!/bin/sh\necho " + version + "\n");
    EXPECT_EQ(fs::status(folder / "kelvo-desktop").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::read_symlink(folder / "share/program"), "../kelvo-desktop");
    EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
    EXPECT_EQ(parent_listing(), std::set<std::string>{"app"});  // the old folder is gone
  }
}

TEST_F(InstallTest, ModesLoseSetIdBitsAndWriteAccessForOthers) {
  const auto result = install_package(target, make_package({file_entry(".kelvo-install", ""),
                                                            file_entry("kelvo-desktop", "x", 04777),
                                                            file_entry("data", "y", 0666)}));
  ASSERT_TRUE(result) << result.error();
  struct stat st{};
  ASSERT_EQ(::stat((folder / "kelvo-desktop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((folder / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(InstallTest, HostileOrIncompletePackagesInstallNothing) {
  const Entry marker = file_entry(".kelvo-install", "");
  const Entry program = file_entry("kelvo-desktop", "new", 0755);
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;
  };
  const Case cases[] = {
      {"absolute path", {marker, program, file_entry((dir / "escaped").string(), "x")}, "the package holds an absolute path"},
      {"dot-dot", {marker, program, file_entry("share/../../escaped", "x")}, "the package holds a path with \"..\""},
      {"link to an absolute path", {marker, program, link_entry("share", dir.path().string())}, "the package holds a link \"share\" to an absolute path"},
      {"link out of the folder", {marker, program, link_entry("up", "../escaped")}, "the package holds a link \"up\" that leads out of it"},
      {"deep link out", {marker, program, folder_entry("a"), link_entry("a/up", "../../escaped")}, "the package holds a link \"a/up\" that leads out of it"},
      {"write through a link", {marker, program, link_entry("here", "."), file_entry("here/escaped", "x")}, "the package writes \"here/escaped\" through a link or a file"},
      // Each link alone stays inside as written; followed together they lead out.
      {"links that lead out together", {marker, program, folder_entry("d"), link_entry("d/self", ".."), link_entry("d/out", "self/..")}, "that leads out of it"},
      {"dangling link", {marker, program, link_entry("nothing", "missing")}, "the package holds a link \"nothing\" that leads nowhere"},
      {"hard link", {marker, program, {"hard", Entry::Kind::hard_link, "kelvo-desktop", 0644}}, "the package holds a hard link \"hard\""},
      {"fifo", {marker, program, {"pipe", Entry::Kind::fifo, "", 0644}}, "the package holds an entry that is no file, folder or link"},
      {"file twice", {marker, program, file_entry("kelvo-desktop", "again", 0755)}, "the package holds \"kelvo-desktop\" twice"},
      {"no program", {marker, file_entry("other", "x")}, "the package has no program kelvo-desktop"},
      {"program not executable", {marker, file_entry("kelvo-desktop", "x", 0644)}, "the package has no program kelvo-desktop"},
      {"program is a link", {marker, file_entry("real", "x", 0755), link_entry("kelvo-desktop", "real")}, "the package has no program kelvo-desktop"},
      {"no marker", {program}, "the package has no .kelvo-install"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = install_package(target, make_package(c.entries));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    expect_untouched();
  }
  {
    SCOPED_TRACE("not a package");
    const auto result = install_package(target, "plain text, not gzip");
    ASSERT_FALSE(result);
    expect_untouched();
  }
  {
    // The reader has no error text for this one: a failed install all the same.
    SCOPED_TRACE("a gzip header and then garbage");
    const std::string package("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x80\xf8\xfd\xcd\x06", 16);
    const auto result = install_package(target, package);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("the package is not a gzip-compressed tar: ")) << result.error();
    expect_untouched();
  }
  {
    SCOPED_TRACE("unpacks too large");
    const auto result = install_package(target, make_package({marker, program, file_entry("big", std::string(4096, 'x'))}),
                                        {.max_unpacked_bytes = 1024});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the package unpacks to more than 1024 bytes");
    expect_untouched();
  }
}

TEST_F(InstallTest, FolderNotMadeFromAPackageIsLeftAlone) {
  fs::remove(folder / ".kelvo-install");
  const auto result = install_package(target, release_package("2.4.0"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), folder.string() +
                                " was not made from a release package (it has no .kelvo-install); update kelvo the "
                                "way it was installed");
  EXPECT_EQ(read_text(folder / "kelvo-desktop"), "old program");
}

// A folder the user cannot write beside (as a distribution package installs it). Run as
// another user when the tests run as root, who may write anywhere.
TEST_F(InstallTest, UnwritableInstallFolderSaysSo) {
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string package = release_package("2.4.0");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    if (::geteuid() != 0) ::chmod(dir.path().c_str(), 0555);  // without root the parent is ours
    const auto result = install_package(target, package);
    const std::string text = result ? std::string("installed") : result.error();
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "the install folder " + folder.string() +
                      " cannot be replaced: Permission denied (if kelvo was installed by a package manager, "
                      "update it with that)");
  expect_untouched();
}

TEST(RunningInstallTarget, IsTheProgramsFolderAndName) {
  const auto target = running_install_target();
  ASSERT_TRUE(target) << target.error();
  EXPECT_TRUE(target->folder.is_absolute());
  EXPECT_EQ(target->program, "updater_test");
}

}  // namespace
}  // namespace updater
