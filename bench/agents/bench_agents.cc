// Cost of one transcript scan over a home with 2,000 transcripts of which 20 are active (15
// Claude transcripts of about 500 KB with a subagent folder, 5 Codex rollouts), each active one
// in its own repository: milliseconds per scan, cold (a fresh scan state: every active file is
// read and every git identity computed) and warm (nothing changed since the last scan: one
// listing per folder and one metadata call per file). Aim: a warm scan under 5 ms.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "agents/scanner.h"
#include "base/clock.h"
#include "base/json.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClaudeProjects = 18;
constexpr int kClaudePerProject = 100;  // 1,800 Claude transcripts
constexpr int kCodexRollouts = 200;
constexpr int kActiveClaude = 15;
constexpr int kActiveCodex = 5;

void write_at(const fs::path& path, const std::string& text, std::int64_t ms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string day_folder(std::int64_t ms) {
  auto t = static_cast<time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d", &utc);
  return buffer;
}

class Home {
 public:
  Home() : now_(engine::now_ms()) {
    std::string pattern = (fs::temp_directory_path() / "kelvo-bench-agents-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    home_ = root_ / "home";
    build();
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::int64_t now() const { return now_; }
  agents::ScanFolders folders() const {
    return agents::scan_folders(home_.string(), nullptr, nullptr);
  }

 private:
  fs::path repo(int n) {
    fs::path path = root_ / "src" / ("repo" + std::to_string(n));
    fs::create_directories(path / "pkg" / "lib");
    write_at(path / ".git" / "config",
             "[core]\n\tbare = false\n[remote \"upstream\"]\n\turl = git@github.com:up/repo" +
                 std::to_string(n) + ".git\n[remote \"origin\"]\n\turl = https://github.com/acme/repo" +
                 std::to_string(n) + ".git\n",
             now_);
    return path / "pkg" / "lib";
  }

  void build() {
    const std::int64_t active = now_ - 60'000;
    const std::int64_t stale = now_ - 3'600'000;
    std::string filler(1'800, 'x');
    int made_active = 0;
    for (int p = 0; p < kClaudeProjects; ++p) {
      fs::path project = home_ / ".claude" / "projects" / ("-src-project-" + std::to_string(p));
      for (int i = 0; i < kClaudePerProject; ++i) {
        std::string id = "0000" + std::to_string(p) + "-" + std::to_string(i);
        bool is_active = i == 0 && made_active < kActiveClaude;
        if (!is_active) {
          write_at(project / (id + ".jsonl"), "{\"type\":\"summary\",\"summary\":\"old\"}\n", stale);
          continue;
        }
        std::string cwd = repo(made_active).string();
        std::string text;
        while (text.size() < 500'000) {
          text += json::write(json::Ordered{{"type", "assistant"},
                                            {"cwd", cwd},
                                            {"gitBranch", "main"},
                                            {"entrypoint", "cli"},
                                            {"message", {{"role", "assistant"}, {"content", filler}}}}) +
                  "\n";
        }
        text += json::write(json::Ordered{{"type", "ai-title"}, {"aiTitle", "Fix the build"}}) + "\n";
        write_at(project / (id + ".jsonl"), text, active);
        write_at(project / id / "subagents" / "agent-1.jsonl", "{}\n", active);
        ++made_active;
      }
    }
    fs::path codex = home_ / ".codex";
    for (int i = 0; i < kCodexRollouts; ++i) {
      bool is_active = i < kActiveCodex;
      std::int64_t at = is_active ? active : stale;
      std::string day = day_folder(is_active ? now_ : now_ - (i % 3) * 86'400'000);
      std::string id = "rollout-" + std::to_string(i);
      json::Ordered meta = {{"type", "session_meta"},
                            {"payload", {{"id", id}, {"cwd", repo(100 + i % 10).string()},
                                         {"originator", "codex_cli_rs"}}}};
      write_at(codex / "sessions" / day / (id + ".jsonl"), json::write(meta) + "\n", at);
    }
    write_at(codex / "session_index.jsonl",
             "{\"id\":\"rollout-1\",\"thread_name\":\"Ship it\",\"updated_at\":\"2025-01-01\"}\n",
             now_ - 30'000);
  }

  std::int64_t now_;
  fs::path root_;
  fs::path home_;
};

Home& home() {
  static Home instance;
  return instance;
}

void ScanCold(benchmark::State& state) {
  Home& h = home();
  auto folders = h.folders();
  std::size_t listed = 0;
  for (auto _ : state) {
    agents::AgentScanState scan_state;
    listed = agents::scan_agent_sessions(scan_state, folders, h.now()).size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["sessions"] = static_cast<double>(listed);
}
BENCHMARK(ScanCold)->Unit(benchmark::kMillisecond);

void ScanWarm(benchmark::State& state) {
  Home& h = home();
  auto folders = h.folders();
  agents::AgentScanState scan_state;
  std::size_t listed = agents::scan_agent_sessions(scan_state, folders, h.now()).size();
  for (auto _ : state) {
    listed = agents::scan_agent_sessions(scan_state, folders, h.now()).size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["sessions"] = static_cast<double>(listed);
}
BENCHMARK(ScanWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
