// What a running process costs, read from /proc: resident memory, CPU time, open files and
// threads, for the process itself and for the processes it started (WebKit's).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lib_test {

struct ProcessStats {
  pid_t pid = 0;
  std::string name;          // the command name (/proc/<pid>/comm)
  std::int64_t rss_kb = 0;   // VmRSS
  double cpu_seconds = 0;    // user and system time
  int open_files = 0;
  int threads = 0;
  bool alive = false;
};

inline ProcessStats process_stats(pid_t pid) {
  ProcessStats out;
  out.pid = pid;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  const std::string status_text = testing_support::read_text(proc / "status");
  if (status_text.empty()) return out;
  out.alive = true;
  std::istringstream status(status_text);
  for (std::string line; std::getline(status, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "Name:") in >> out.name;
    if (key == "VmRSS:") in >> out.rss_kb;
    if (key == "Threads:") in >> out.threads;
    if (key == "State:") {
      std::string state;
      in >> state;
      out.alive = state != "Z";
    }
  }
  // /proc/<pid>/stat: the command name is in parentheses and may hold blanks; utime and stime
  // are the 12th and 13th fields after it.
  const std::string stat = testing_support::read_text(proc / "stat");
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && in >> field; ++i) {
      if (i == 12 || i == 13) ticks += std::stod(field);
    }
    out.cpu_seconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(proc / "fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++out.open_files;
  }
  return out;
}

// Every live process below `pid` (children, their children, ...).
inline std::vector<pid_t> descendants(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing_support::read_text(it->path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    in >> state >> parent;
    parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
  }
  std::vector<pid_t> out;
  std::vector<pid_t> frontier{pid};
  while (!frontier.empty()) {
    const pid_t at = frontier.back();
    frontier.pop_back();
    for (const auto& [child, parent] : parents) {
      if (parent == at) {
        out.push_back(child);
        frontier.push_back(child);
      }
    }
  }
  return out;
}

}  // namespace lib_test
