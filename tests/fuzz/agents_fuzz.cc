// What the agent watcher reads from outside: transcript lines of both agents, remote
// addresses, and a repository's git files (".git" link files and "config").
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agents/git_identity.h"
#include "agents/scanner.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path& home() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/kelvo-fuzz-agents-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input = fuzz::text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
    case 1: {
      // A transcript, line by line, as the scanner folds it.
      const auto agent = data[0] % 4 == 0 ? agents::AgentKind::Claude : agents::AgentKind::Codex;
      agents::TranscriptInfo info;
      std::string_view rest = input;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        agents::apply_transcript_line(agent, rest.substr(0, end), info);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      (void)agents::client_of(agent, info.client_word);
      if (info.remote) fuzz::expect(!info.remote->empty(), "a remote is never empty");
      break;
    }
    case 2: {
      auto remote = agents::canonical_remote(input);
      if (remote) fuzz::expect(!remote->empty(), "a canonical remote is never empty");
      break;
    }
    default: {
      // A repository whose config is the input, and a worktree whose ".git" link file is.
      fs::remove_all(home());
      const auto parts = fuzz::pieces(input, 2);
      write(home() / "repo/.git/config", parts[0]);
      fs::create_directories(home() / "repo/sub");
      write(home() / "tree/.git", parts[1]);
      (void)agents::compute_git_identity((home() / "repo/sub").string(), home().string());
      (void)agents::compute_git_identity((home() / "tree").string(), home().string());
    }
  }
  return 0;
}
