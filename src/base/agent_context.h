// One recently active coding-agent session, as the transcript scanner found it. The agents
// thread replaces the whole list in the engine every 10 s; entries are never changed in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace agents {

// Which agent wrote the transcript.
enum class AgentKind : std::uint8_t { Claude = 0, Codex = 1 };
// Which kind of client runs the session. Sessions of an Other client are never listed.
enum class AgentClient : std::uint8_t { Terminal = 0, Editor = 1, Desktop = 2, Other = 3 };

struct AgentContext {
  std::string id;                     // transcript name (Claude) or session id (Codex)
  std::string cwd;                    // working folder as the transcript wrote it
  std::optional<std::string> title;   // session title
  std::optional<std::string> repo;    // repository name
  std::optional<std::string> remote;  // canonical remote, "host/path"
  std::optional<std::string> root;    // repository root folder
  std::optional<std::string> branch;  // as written in the transcript (also "HEAD")
  std::int64_t lastActiveAt = 0;      // Unix ms of the latest file activity
  AgentKind agent = AgentKind::Claude;
  AgentClient client = AgentClient::Terminal;
  bool operator==(const AgentContext&) const = default;
};

}  // namespace agents
