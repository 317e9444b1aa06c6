#include "updater/restart.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>


#include "support/temp_dir.h"

namespace updater {
namespace {

std::string own_arguments() {
  std::string all = testing_support::read_text("/proc/self/cmdline");
  std::string out;
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    out += " " + all.substr(start, end - start);
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return out;
}

// A process that holds the instance lock through a descriptor that would survive exec,
// restarts into the probe program, which must see the same arguments, no inherited
// descriptor besides the standard three, and a free lock.
TEST(Restart, ReplacesTheProcessWithTheSameArgumentsAndReleasesLocks) {
  testing_support::TempDir dir;
  const std::string out = (dir / "report").string();
  const std::string lock = (dir / "instance.lock").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);  // no close-on-exec
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
    ::setenv("KELVO_PROBE_OUT", out.c_str(), 1);
    ::setenv("KELVO_PROBE_LOCK", lock.c_str(), 1);
    restart_in_place(KELVO_RESTART_PROBE);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing_support::read_text(out), "args:" + own_arguments() + "\nfds: 0 1 2\nlock: taken\n");
}

TEST(Restart, FailureIsReported) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string error = restart_in_place("/nonexistent/kelvo-desktop");
    ::_exit(error == "cannot start /nonexistent/kelvo-desktop: No such file or directory" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace updater
