// Test helpers for the agents module: a temporary home folder, files with chosen modification
// times, and git run with argv (never a shell) inside that home.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace agents_test {

namespace fs = std::filesystem;

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-agents-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(home());
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home" / "alice"; }
  std::string home_text() const { return home().string(); }

 private:
  fs::path root_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets both access and modification time to `ms` (Unix ms).
inline void set_mtime(const fs::path& path, std::int64_t ms) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
  times[1] = times[0];
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

inline void write_file_at(const fs::path& path, const std::string& text, std::int64_t ms) {
  write_file(path, text);
  set_mtime(path, ms);
}

// Runs git with `args` in `cwd`, with HOME set to `home` and no system or global configuration
// leaking in. Returns the exit status.
inline int git(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& home) {
  std::vector<std::string> argv_text = {"git", "-c", "user.name=Test", "-c",
                                        "user.email=test@example.invalid", "-c",
                                        "init.defaultBranch=main", "-C", cwd.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"HOME=" + home.string(), "GIT_CONFIG_NOSYSTEM=1",
                                       "GIT_CONFIG_GLOBAL=/dev/null", "PATH=/usr/bin:/bin",
                                       "LC_ALL=C"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace agents_test
