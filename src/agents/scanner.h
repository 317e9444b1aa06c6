// The coding-agent transcript scanner: which Claude and Codex sessions were active in the last
// ten minutes, in which folder, under which title, through which kind of client, and the git
// identity of their folder.
//
// Plain logic over files: listings, metadata and reads of the agents' JSON-lines transcripts.
// Nothing read from a transcript is executed or handed to a shell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/agent_context.h"
#include "agents/files.h"
#include "agents/git_identity.h"
#include "base/json.h"

namespace agents {

inline constexpr std::int64_t kActivityWindowMs = 600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

// What one transcript has told so far; a later line replaces what an earlier one set.
struct TranscriptInfo {
  std::optional<std::string> session_id;
  std::optional<std::string> client_word;
  std::optional<std::string> cwd;
  std::optional<std::string> branch;
  std::optional<std::string> remote;  // already canonical
  std::optional<std::string> custom_title;
  std::optional<std::string> ai_title;
  std::optional<std::string> summary;
  bool operator==(const TranscriptInfo&) const = default;
};

struct TranscriptEntry {
  FileStamp stamp;  // modification time -1, size 0 until first read
  AgentKind agent = AgentKind::Claude;
  TranscriptInfo info;
};

// The agents thread's own memory from cycle to cycle; never shared.
struct AgentScanState {
  std::optional<FileStamp> index_stamp;                 // Codex "session_index.jsonl"
  std::map<std::string, std::string> thread_names;      // Codex session id -> thread name
  std::unordered_map<std::string, TranscriptEntry> transcripts;  // by transcript path
  GitCache git;
};

// Where the transcripts are. Built from the environment by `scan_folders`.
struct ScanFolders {
  std::string home;
  std::vector<std::string> claude_roots;  // one or two "projects" folders
  std::string codex_home;
};

// The folders for a home: `CLAUDE_CONFIG_DIR`/projects (when the value is an absolute path),
// then home/.claude/projects unless it is the same folder; `CODEX_HOME` when absolute, else
// home/.codex. An empty or relative value is ignored like an unset one.
ScanFolders scan_folders(std::string home, const char* claude_config_dir, const char* codex_home);

// One scan: the sessions active since now - 600,000 ms, in discovery order.
std::vector<AgentContext> scan_agent_sessions(AgentScanState& state, const ScanFolders& folders,
                                              std::int64_t now);
// The same with the folders of the process environment.
std::vector<AgentContext> scan_agent_sessions(AgentScanState& state, const std::string& home,
                                              std::int64_t now);

// The member `key` of an object as text trimmed of white space; none when `value` is not an
// object, the member is missing or not a text, or nothing is left after trimming.
std::optional<std::string> json_str_field(const json::Ordered& value, std::string_view key);

// Folds one transcript line into what the file has told so far, by the rules of its agent.
void apply_transcript_line(AgentKind agent, std::string_view line, TranscriptInfo& info);

// The kind of client named by a transcript's client word (none counts as empty).
AgentClient client_of(AgentKind agent, const std::optional<std::string>& word);

}  // namespace agents
