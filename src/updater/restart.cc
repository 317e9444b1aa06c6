#include "updater/restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "store/store.h"

namespace updater {
namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// This process's arguments as it was started (the kernel's copy, NUL-separated).
std::vector<std::string> original_arguments() {
  const std::string all = store::read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool mark_close_on_exec() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return true;
  // Kernels before 5.11: every open descriptor, one by one.
  std::error_code error;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) fds.push_back(fd);
  }
  if (error) return false;
  for (const int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return true;
}

}  // namespace

std::string restart_in_place(const std::filesystem::path& program) {
  std::vector<std::string> args = original_arguments();
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (!mark_close_on_exec()) return "cannot close the program's open files";
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return "cannot start " + program.string() + ": " + errno_text(errno);
}

}  // namespace updater
