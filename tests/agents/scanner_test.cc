#include "agents/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "base/json.h"

namespace agents {
namespace {

using agents_test::git;
using agents_test::Sandbox;
using agents_test::set_mtime;
using agents_test::write_file;
using agents_test::write_file_at;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'740'830'400'000;  // 2025-03-01T12:00:00Z

std::string line(const json::Ordered& value) { return json::write(value) + "\n"; }

std::string claude_user(const std::string& cwd, const std::string& entrypoint = "cli",
                        const std::string& branch = "main") {
  return line({{"type", "user"}, {"cwd", cwd}, {"gitBranch", branch}, {"entrypoint", entrypoint}});
}

std::string codex_meta(json::Ordered payload) {
  return line({{"type", "session_meta"}, {"payload", std::move(payload)}});
}

class ScannerTest : public ::testing::Test {
 protected:
  fs::path claude_project(const std::string& project = "-w-proj") const {
    return box.home() / ".claude" / "projects" / project;
  }
  fs::path codex_day(const std::string& day = "2025/03/01") const {
    return box.home() / ".codex" / "sessions" / day;
  }
  std::vector<AgentContext> scan(std::int64_t now = kNow) {
    return scan_agent_sessions(state, scan_folders(box.home_text(), nullptr, nullptr), now);
  }
  static bool has(const std::vector<AgentContext>& list, const std::string& id) {
    for (const auto& c : list) {
      if (c.id == id) return true;
    }
    return false;
  }
  // The session with this id; a failure and an empty record when it is not listed.
  static AgentContext at(const std::vector<AgentContext>& list, const std::string& id) {
    for (const auto& c : list) {
      if (c.id == id) return c;
    }
    ADD_FAILURE() << "not listed: " << id;
    return {};
  }

  Sandbox box;
  AgentScanState state;
};

TEST_F(ScannerTest, ActivityWindowAndSubagentFolders) {
  auto p = claude_project();
  write_file_at(p / "edge.jsonl", claude_user("/w/edge"), kNow - 600'000);
  write_file_at(p / "old.jsonl", claude_user("/w/old"), kNow - 600'001);
  // An old transcript whose subagent (two folder levels below "subagents") is recent.
  write_file_at(p / "revived.jsonl", claude_user("/w/revived"), kNow - 900'000);
  write_file_at(p / "revived" / "subagents" / "a" / "b" / "agent-1.jsonl", "{}", kNow - 5'000);
  write_file_at(p / "revived" / "subagents" / "early.jsonl", "{}", kNow - 700'000);
  // Three levels below is too deep.
  write_file_at(p / "deep.jsonl", claude_user("/w/deep"), kNow - 900'000);
  write_file_at(p / "deep" / "subagents" / "a" / "b" / "c" / "agent.jsonl", "{}", kNow);
  // Not transcripts: another extension, a bare ".jsonl", a file beside the project folders.
  write_file_at(p / "notes.json", claude_user("/w/x"), kNow);
  write_file_at(p / ".jsonl", claude_user("/w/x"), kNow);
  write_file_at(box.home() / ".claude" / "projects" / "loose.jsonl", claude_user("/w/x"), kNow);

  auto list = scan();
  ASSERT_EQ(list.size(), 2u);
  const AgentContext edge = at(list, "edge");
  EXPECT_EQ(edge.lastActiveAt, kNow - 600'000);
  EXPECT_EQ(edge.cwd, "/w/edge");
  EXPECT_EQ(edge.repo, "edge");
  EXPECT_EQ(edge.agent, AgentKind::Claude);
  const AgentContext revived = at(list, "revived");
  EXPECT_EQ(revived.lastActiveAt, kNow - 5'000);
}

TEST_F(ScannerTest, ClaudeLineRulesAndTitles) {
  auto p = claude_project();
  std::string text = claude_user("/w/one", "cli", "main") + "not json\n" +
                     line({{"type", 5}, {"cwd", "/w/never"}}) +
                     line({{"type", "assistant"}, {"isSidechain", true}, {"cwd", "/w/side"},
                           {"entrypoint", "sdk-ts"}}) +
                     line({{"type", "assistant"}, {"isSidechain", false}, {"cwd", " /w/two "},
                           {"gitBranch", "  "}}) +
                     line({{"type", "summary"}, {"summary", "A summary"}}) +
                     line({{"type", "ai-title"}, {"aiTitle", "AI title"}}) +
                     line({{"type", "custom-title"}, {"customTitle", "Custom title"}}) +
                     line({{"type", "custom-title"}, {"customTitle", ""}});
  write_file_at(p / "full.jsonl", text, kNow);
  write_file_at(p / "ai.jsonl",
                claude_user("/w/a") + line({{"type", "summary"}, {"summary", "S"}}) +
                    line({{"type", "ai-title"}, {"aiTitle", "AI"}}),
                kNow);
  write_file_at(p / "sum.jsonl", claude_user("/w/s") + line({{"type", "summary"}, {"summary", "S"}}),
                kNow);
  write_file_at(p / "none.jsonl", claude_user("/w/n", "cli", "HEAD"), kNow);
  write_file_at(p / "nocwd.jsonl", line({{"type", "user"}, {"entrypoint", "cli"}}), kNow);

  auto list = scan();
  ASSERT_EQ(list.size(), 4u);
  const AgentContext full = at(list, "full");
  EXPECT_EQ(full.cwd, "/w/two");
  EXPECT_EQ(full.branch, "main");
  EXPECT_EQ(full.client, AgentClient::Terminal);  // the sidechain's "sdk-ts" was not taken
  EXPECT_EQ(full.title, "Custom title");
  EXPECT_EQ(at(list, "ai").title, "AI");
  EXPECT_EQ(at(list, "sum").title, "S");
  EXPECT_EQ(at(list, "none").title, std::nullopt);
  EXPECT_EQ(at(list, "none").branch, "HEAD");
}

TEST(ClientRule, BothAgents) {
  struct Case {
    AgentKind agent;
    std::optional<std::string> word;
    AgentClient client;
  };
  const AgentKind C = AgentKind::Claude;
  const AgentKind X = AgentKind::Codex;
  const Case cases[] = {
      {C, std::nullopt, AgentClient::Terminal},
      {C, "cli", AgentClient::Terminal},
      {C, "CLI", AgentClient::Terminal},
      {C, "claude-desktop", AgentClient::Desktop},
      {C, "claude-vscode", AgentClient::Editor},
      {C, "JetBrains", AgentClient::Editor},
      {C, "ide-plugin", AgentClient::Editor},
      {C, "sdk-ts", AgentClient::Other},
      {C, "cli-extra", AgentClient::Other},
      {X, std::nullopt, AgentClient::Terminal},
      {X, "codex-tui", AgentClient::Terminal},
      {X, "codex_cli_rs", AgentClient::Terminal},
      {X, "codex_vscode", AgentClient::Editor},
      {X, "my_cli", AgentClient::Terminal},
      {X, "TUI-next", AgentClient::Terminal},
      {X, "codex_exec", AgentClient::Other},
      {X, "exec_cli", AgentClient::Other},
      {X, "codex_desktop", AgentClient::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_of(c.agent, c.word), c.client) << c.word.value_or("<none>");
  }
}

TEST_F(ScannerTest, ClientsThatAreNotListed) {
  auto p = claude_project();
  write_file_at(p / "sdk.jsonl", claude_user("/w/a", "cli") + claude_user("/w/a", "sdk-ts"), kNow);
  write_file_at(p / "desk.jsonl", claude_user("/w/a", "claude-desktop"), kNow);
  write_file_at(p / "plain.jsonl", line({{"type", "user"}, {"cwd", "/w/a"}}), kNow);
  auto d = codex_day();
  write_file_at(d / "rollout-exec.jsonl", codex_meta({{"id", "e"}, {"cwd", "/w"}, {"originator", "codex_exec"}}), kNow);
  write_file_at(d / "rollout-vs.jsonl", codex_meta({{"id", "v"}, {"cwd", "/w"}, {"originator", "codex_vscode"}}), kNow);

  auto list = scan();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(at(list, "desk").client, AgentClient::Desktop);
  EXPECT_EQ(at(list, "plain").client, AgentClient::Terminal);
  EXPECT_EQ(at(list, "v").client, AgentClient::Editor);
  EXPECT_FALSE(has(list, "sdk"));
  EXPECT_FALSE(has(list, "e"));
}

TEST_F(ScannerTest, CodexRolloutsAndTheSessionIndex) {
  auto d = codex_day();
  write_file_at(d / "rollout-1.jsonl",
                codex_meta({{"id", "s1"},
                            {"cwd", "/w/c1"},
                            {"originator", "codex_cli_rs"},
                            {"git", {{"branch", "dev"},
                                     {"repository_url", "git@github.com:acme/c1.git"}}}}) +
                    line({{"type", "turn_context"}, {"payload", {{"cwd", "/w/c1b"}}}}) +
                    line({{"type", "turn_context"}, {"payload", {{"cwd", ""}}}}) +
                    // A second session_meta is ignored once the id is known.
                    codex_meta({{"id", "other"}, {"cwd", "/w/other"}}),
                kNow - 1'000);
  // The first session_meta has no id: a later one is taken.
  write_file_at(d / "rollout-2.jsonl",
                codex_meta({{"cwd", "/w/none"}}) +
                    codex_meta({{"session_id", "s2"}, {"cwd", "/w/c2"}}),
                kNow);
  write_file_at(d / "rollout-3.jsonl", codex_meta({{"cwd", "/w/c3"}, {"originator", "codex-tui"}}),
                kNow);
  write_file_at(d / "rollout-5.jsonl", codex_meta({{"id", "s5"}, {"cwd", "/w/c5"}}), kNow);
  write_file_at(d / "rollout-old.jsonl", codex_meta({{"id", "old"}, {"cwd", "/w/o"}}),
                kNow - 600'001);
  write_file_at(d / "session-x.jsonl", codex_meta({{"id", "x"}, {"cwd", "/w/x"}}), kNow);
  const fs::path index = box.home() / ".codex" / "session_index.jsonl";
  write_file_at(index,
                line({{"id", "s1"}, {"thread_name", "Newer"}, {"updated_at", "2025-01-02"}}) +
                    line({{"id", "s1"}, {"thread_name", "Older"}, {"updated_at", "2025-01-01"}}) +
                    line({{"id", "s2"}, {"thread_name", "First"}, {"updated_at", "2025-01-01"}}) +
                    line({{"id", "s2"}, {"thread_name", "Tie, later"}, {"updated_at", "2025-01-01"}}) +
                    line({{"id", "s9"}, {"thread_name", "  "}}),
                kNow - 50'000);

  auto list = scan();
  ASSERT_EQ(list.size(), 3u);
  const AgentContext s1 = at(list, "s1");
  EXPECT_EQ(s1.cwd, "/w/c1b");
  EXPECT_EQ(s1.branch, "dev");
  EXPECT_EQ(s1.remote, "github.com/acme/c1");
  EXPECT_EQ(s1.title, "Newer");
  EXPECT_EQ(s1.agent, AgentKind::Codex);
  EXPECT_EQ(s1.lastActiveAt, kNow - 1'000);
  EXPECT_EQ(at(list, "s2").title, "Tie, later");
  EXPECT_EQ(at(list, "s2").cwd, "/w/c2");
  EXPECT_EQ(at(list, "s5").title, std::nullopt);
  EXPECT_EQ(state.thread_names.count("s9"), 0u);

  // The index is read again only when its stamp changes.
  auto rewrite_index = [&](const std::string& name, std::int64_t at) {
    write_file_at(index, line({{"id", "s5"}, {"thread_name", name}}), at);
  };
  rewrite_index("AAAA", kNow - 40'000);
  EXPECT_EQ(at(scan(), "s5").title, "AAAA");
  rewrite_index("BBBB", kNow - 40'000);  // same size, same time: not read
  EXPECT_EQ(at(scan(), "s5").title, "AAAA");
  rewrite_index("BBBB", kNow - 30'000);
  EXPECT_EQ(at(scan(), "s5").title, "BBBB");
}

TEST_F(ScannerTest, TranscriptsAreReadAgainOnlyWhenTheirStampChanges) {
  auto p = claude_project();
  const fs::path file = p / "t.jsonl";
  write_file_at(file, claude_user("/w/aa") + line({{"type", "summary"}, {"summary", "One"}}), kNow);
  EXPECT_EQ(scan()[0].cwd, "/w/aa");
  // Same size and time: the cached facts stand.
  write_file_at(file, claude_user("/w/bb") + line({{"type", "summary"}, {"summary", "Two"}}), kNow);
  EXPECT_EQ(scan()[0].cwd, "/w/aa");
  // A new time: read again; what the new content does not say stays as it was.
  write_file_at(file, claude_user("/w/cc") + "\n", kNow + 1'000);
  auto list = scan(kNow + 1'000);
  EXPECT_EQ(list[0].cwd, "/w/cc");
  EXPECT_EQ(list[0].title, "One");
  // Out of the window the entry is forgotten; a return reads the file from scratch.
  EXPECT_TRUE(scan(kNow + 700'000).empty());
  EXPECT_TRUE(state.transcripts.empty());
  EXPECT_EQ(scan(kNow + 1'000)[0].title, std::nullopt);
}

TEST_F(ScannerTest, HeadBoundaryLineIsNotRead) {
  auto p = claude_project();
  std::string text = claude_user("/w/b");
  std::string pad = line({{"type", "progress"}, {"data", std::string(1'000, 'x')}});
  while (text.size() + pad.size() < 65'000) text += pad;
  text += line({{"type", "custom-title"}, {"customTitle", "Across"}, {"pad", std::string(2'000, 'y')}});
  ASSERT_GT(text.size(), 65'536u);
  while (text.size() < 100'000) text += pad;
  write_file_at(p / "b.jsonl", text, kNow);
  auto list = scan();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, std::nullopt);
}

TEST_F(ScannerTest, CodexDayFoldersAreUtcDates) {
  // 23:30 UTC is already the next afternoon in a zone 14 hours ahead; the folders are still
  // those of the UTC date and its two neighbours.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "AHEAD-14", 1);
  tzset();
  const std::int64_t now = 1'740'871'800'000;  // 2025-03-01T23:30:00Z
  for (const char* day : {"2025/02/27", "2025/02/28", "2025/03/01", "2025/03/02", "2025/03/03"}) {
    std::string id = std::string(day).substr(5, 2) + std::string(day).substr(8, 2);
    write_file_at(codex_day(day) / ("rollout-" + id + ".jsonl"),
                  codex_meta({{"id", id}, {"cwd", "/w"}}), now);
  }
  auto list = scan(now);
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  std::vector<std::string> ids;
  for (const auto& c : list) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0228", "0301", "0302"}));
}

TEST(ScanFolders, EnvironmentValues) {
  auto f = scan_folders("/home/a", nullptr, nullptr);
  EXPECT_EQ(f.claude_roots, (std::vector<std::string>{"/home/a/.claude/projects"}));
  EXPECT_EQ(f.codex_home, "/home/a/.codex");
  // The variable naming the same folder: scanned once.
  f = scan_folders("/home/a", "/home/a//.claude/", "/srv/codex");
  EXPECT_EQ(f.claude_roots, (std::vector<std::string>{"/home/a//.claude/projects"}));
  EXPECT_EQ(f.codex_home, "/srv/codex");
  f = scan_folders("/home/a", "/srv/claude", nullptr);
  EXPECT_EQ(f.claude_roots,
            (std::vector<std::string>{"/srv/claude/projects", "/home/a/.claude/projects"}));
  // Empty or relative values are ignored like unset ones.
  for (const char* bad : {"", "relative/dir", "~/x"}) {
    f = scan_folders("/home/a", bad, bad);
    EXPECT_EQ(f.claude_roots, (std::vector<std::string>{"/home/a/.claude/projects"})) << bad;
    EXPECT_EQ(f.codex_home, "/home/a/.codex") << bad;
  }
}

TEST_F(ScannerTest, BothClaudeRootsInOrder) {
  fs::path other = box.root() / "claude-config";
  write_file_at(other / "projects" / "p" / "first.jsonl", claude_user("/w/1"), kNow - 10);
  write_file_at(claude_project() / "second.jsonl", claude_user("/w/2"), kNow);
  auto list = scan_agent_sessions(
      state, scan_folders(box.home_text(), other.c_str(), nullptr), kNow);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "first");
  EXPECT_EQ(list[1].id, "second");
}

TEST_F(ScannerTest, TranscriptRemoteWinsOverTheRepositoryConfiguration) {
  fs::path repo = box.home() / "src" / "widget";
  fs::create_directories(repo / "pkg");
  ASSERT_EQ(git({"init", "-q"}, repo, box.home()), 0);
  ASSERT_EQ(git({"remote", "add", "origin", "git@github.com:acme/widget.git"}, repo, box.home()), 0);
  write_file_at(claude_project() / "c.jsonl", claude_user((repo / "pkg").string()), kNow);
  write_file_at(codex_day() / "rollout-x.jsonl",
                codex_meta({{"id", "x"},
                            {"cwd", (repo / "pkg").string()},
                            {"git", {{"repository_url", "https://gitlab.example/fork/widget"}}}}),
                kNow);
  auto list = scan();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& c : list) {
    EXPECT_EQ(c.repo, "widget");
    EXPECT_EQ(c.root, repo.string());
  }
  EXPECT_EQ(at(list, "c").remote, "github.com/acme/widget");
  EXPECT_EQ(at(list, "x").remote, "gitlab.example/fork/widget");
}

// FIFOs and a 2 GiB sparse file where transcripts, the index and git files are expected: the
// scan finishes and still lists the ordinary session.
TEST_F(ScannerTest, FifosAndHugeFilesDoNotStopTheScan) {
  auto make_fifo = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    set_mtime(path, kNow);
  };
  auto make_huge = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    write_file(path, "");
    ASSERT_EQ(truncate(path.c_str(), std::int64_t{2} << 30), 0);
    set_mtime(path, kNow);
  };
  auto p = claude_project();
  make_fifo(p / "fifo.jsonl");
  make_huge(p / "huge.jsonl");
  make_fifo(p / "sub" / "subagents" / "f.jsonl");
  write_file_at(p / "sub.jsonl", claude_user("/w/sub"), kNow);
  auto d = codex_day();
  make_fifo(d / "rollout-fifo.jsonl");
  make_huge(d / "rollout-huge.jsonl");
  make_fifo(box.home() / ".codex" / "session_index.jsonl");

  // Repositories whose git files are a FIFO or huge.
  fs::path r1 = box.root() / "r1";
  make_fifo(r1 / ".git" / "config");
  fs::path r2 = box.root() / "r2";
  make_fifo(r2 / ".git");
  fs::path r3 = box.root() / "r3";
  write_file(r3 / ".git", "gitdir: " + (box.root() / "r3dir").string() + "\n");
  make_fifo(box.root() / "r3dir" / "commondir");
  make_huge(box.root() / "r3dir" / "config");
  fs::path r4 = box.root() / "r4";
  write_file(r4 / ".git", "gitdir: " + (box.root() / "r4fifo").string() + "\n");
  make_fifo(box.root() / "r4fifo");
  for (const auto* r : {&r1, &r2, &r3, &r4}) {
    write_file_at(p / (r->filename().string() + ".jsonl"), claude_user(r->string()), kNow);
  }
  make_huge(box.root() / "r5" / ".git");
  write_file_at(p / "r5.jsonl", claude_user((box.root() / "r5").string()), kNow);

  auto run = std::async(std::launch::async, [&] { return scan(); });
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the scan hangs";
    std::_Exit(1);
  }
  auto list = run.get();
  std::vector<std::string> ids;
  for (const auto& c : list) ids.push_back(c.id);
  EXPECT_EQ(ids.size(), 6u);
  for (const auto& c : list) {
    EXPECT_EQ(c.remote, std::nullopt) << c.id;
    if (c.id != "sub") {
      EXPECT_EQ(c.root, (box.root() / c.id).string());
    }
  }
}

}  // namespace
}  // namespace agents
