#include "observe/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/fd.h"

extern char** environ;

namespace observe {
namespace {

using Clock = std::chrono::steady_clock;
using engine::Fd;

constexpr std::chrono::milliseconds kPollStep{15};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Waits for the child, retrying when a signal interrupts. Returns false when it cannot be
// waited for (someone else reaped it).
bool reap(pid_t pid, int* status) {
  for (;;) {
    if (waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);  // a failure (already gone) changes nothing
  int status = 0;
  reap(pid, &status);
}

enum class Drain { Open, Eof, TooLarge, Error };

// Reads what the pipe holds now, without blocking.
Drain drain(int fd, std::string& out, std::size_t cap) {
  std::array<char, 16384> buffer;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      if (out.size() > cap) return Drain::TooLarge;
      continue;
    }
    if (n == 0) return Drain::Eof;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Drain::Open;
    return Drain::Error;
  }
}

}  // namespace

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunLimits& limits) {
  RunResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  FileActions actions;
  SpawnAttributes attributes;
  // dup2 onto 1 clears close-on-exec there; every other descriptor of ours is close-on-exec.
  if (posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&actions.actions, write_end.get(), 1) != 0 ||
      posix_spawn_file_actions_addopen(&actions.actions, 2, "/dev/null", O_WRONLY, 0) != 0) {
    return result;
  }
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setflags(&attributes.attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attributes, argv.data(),
                  environ) != 0) {
    return result;
  }
  write_end.reset();
  fcntl(read_end.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + limits.deadline;
  bool eof = false;
  for (;;) {
    if (!eof) {
      switch (drain(read_end.get(), result.output, limits.max_output)) {
        case Drain::Open: break;
        case Drain::Eof: eof = true; break;
        case Drain::TooLarge:
          kill_and_reap(pid);
          result.end = RunResult::End::TooLarge;
          result.output.clear();
          return result;
        case Drain::Error:
          kill_and_reap(pid);
          result.end = RunResult::End::Failed;
          result.output.clear();
          return result;
      }
    }
    int status = 0;
    pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0) {
      // Without the child to wait for, its pid may belong to another process by now.
      if (errno != ECHILD) kill_and_reap(pid);
      result.end = RunResult::End::Failed;
      result.output.clear();
      return result;
    }
    if (waited == pid) {
      // Whatever it wrote before it ended; a descendant may keep the pipe open, so no waiting.
      if (!eof) {
        Drain last = drain(read_end.get(), result.output, limits.max_output);
        if (last == Drain::TooLarge || last == Drain::Error) {
          result.end = last == Drain::TooLarge ? RunResult::End::TooLarge : RunResult::End::Failed;
          result.output.clear();
          return result;
        }
      }
      if (WIFEXITED(status)) {
        result.end = RunResult::End::Exited;
        result.status = WEXITSTATUS(status);
      } else {
        result.end = RunResult::End::Signalled;
        result.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
      return result;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      kill(pid, SIGKILL);
      read_end.reset();
      reap(pid, &status);
      result.end = RunResult::End::TimedOut;
      result.output.clear();
      return result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    const auto step = std::min(left, kPollStep);
    pollfd watch{read_end.get(), POLLIN, 0};
    poll(eof ? nullptr : &watch, eof ? 0 : 1, static_cast<int>(step.count()));  // EINTR: loop
  }
}

}  // namespace observe
