// A private headless sway (with XWayland) for one test, and what a user does in it: windows
// opened with `exec`, focus moved with swaymsg, keys typed with wtype. sway refuses to run as
// root: a root test runs it as the unprivileged user that scripts/bootstrap creates
// (kKelvoWaylandUser), in a runtime folder of its own that this process (root) may still use.
// sway, and the windows it starts, work in that folder too: the test's own working folder may
// be one that user cannot enter (a checkout in a 0700 home).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {

inline constexpr const char* kKelvoWaylandUser = "kelvo-wayland";

class Sway {
 public:
  Sway() {
    const std::filesystem::path root = dir_.path();
    runtime_ = root / "runtime";
    std::filesystem::create_directories(runtime_);
    const passwd* user = geteuid() == 0 ? getpwnam(kKelvoWaylandUser) : nullptr;
    if (geteuid() == 0) {
      if (!user) {
        problem_ = std::string("no user ") + kKelvoWaylandUser + " (scripts/bootstrap creates it)";
        return;
      }
      // The folder above the runtime folder must be passable for the user.
      chmod(root.c_str(), 0755);
      if (chown(runtime_.c_str(), user->pw_uid, user->pw_gid) != 0) return;
    }
    chmod(runtime_.c_str(), 0700);
    write(root / "config",
          "xwayland enable\n"
          "output HEADLESS-1 resolution 1280x800\n"
          "default_border none\n");
    // Killed when the test process ends, even when it crashes or is killed.
    std::vector<std::string> args = {"setpriv", "--pdeathsig=KILL"};
    if (user) {
      for (const std::string& a : {"--reuid=" + std::to_string(user->pw_uid),
                                   "--regid=" + std::to_string(user->pw_gid),
                                   std::string("--init-groups")}) {
        args.push_back(a);
      }
    }
    args.emplace_back("--");
    for (const char* a : {"env", "-i"}) args.emplace_back(a);
    for (const std::string& e :
         {std::string("PATH=/usr/local/bin:/usr/bin:/bin"), "HOME=" + runtime_.string(),
          "XDG_RUNTIME_DIR=" + runtime_.string(), std::string("WLR_BACKENDS=headless"),
          std::string("WLR_LIBINPUT_NO_DEVICES=1"), std::string("WLR_RENDERER=pixman"),
          std::string("LANG=C.UTF-8")}) {
      args.push_back(e);
    }
    for (const char* a : {"sway", "-c"}) args.emplace_back(a);
    args.push_back((root / "config").string());
    pid_ = spawn(args, root / "sway.log", runtime_);
    // The sockets appear once sway runs.
    for (int i = 0; i < 200 && (socket_.empty() || ipc_.empty()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = entry.path().string();
        if (name.starts_with("sway-ipc.")) ipc_ = entry.path().string();
      }
    }
    if (socket_.empty() || ipc_.empty()) problem_ = "sway did not start: " + log();
  }
  ~Sway() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  bool ok() const { return problem_.empty(); }
  pid_t pid() const { return pid_; }  // sway itself (setpriv execs it)
  const std::string& problem() const { return problem_; }
  // The compositor's socket as an absolute path (a WAYLAND_DISPLAY that needs no runtime folder).
  const std::string& socket() const { return socket_; }
  // A folder the compositor's user can read files from.
  const std::filesystem::path& runtime() const { return runtime_; }
  std::string log() const { return read_text(dir_.path() / "sway.log"); }

  // Runs a sway command; true when sway says it succeeded.
  bool command(const std::string& text) {
    return run({"swaymsg", "-s", ipc_, text}).find("\"success\": true") != std::string::npos;
  }
  // The tree of windows as JSON text.
  std::string tree() { return run({"swaymsg", "-s", ipc_, "-r", "-t", "get_tree"}); }
  // Waits until the tree mentions `text` (e.g. "\"app_id\": \"foot\"").
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (tree().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Types `text` with a virtual keyboard into the focused window: input, as far as idle goes.
  bool type(const std::string& text) {
    const std::string display = "WAYLAND_DISPLAY=" + socket_;
    return spawn_and_wait({"env", display, "wtype", text});
  }

  // Text shown as a window's title by a terminal that runs `title_loop(file)`: the file's text,
  // read again three times a second.
  static std::string title_loop(const std::filesystem::path& file) {
    return "sh -c 'while :; do printf \"\\033]2;%s\\007\" \"$(cat " + file.string() +
           ")\"; sleep 0.3; done'";
  }
  void set_title_file(const std::filesystem::path& file, const std::string& title) {
    write(file, title);
    chmod(file.c_str(), 0644);
  }

 private:
  static void write(const std::filesystem::path& file, const std::string& text) {
    write_text(file, text);
  }

  static pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& output,
                     const std::filesystem::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  bool spawn_and_wait(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args, dir_.path() / "command.out");
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string run(const std::vector<std::string>& args) {
    if (!spawn_and_wait(args)) return {};
    return read_text(dir_.path() / "command.out");
  }

  TempDir dir_;
  std::filesystem::path runtime_;
  std::string socket_;
  std::string ipc_;
  std::string problem_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
