// One recently active coding-agent session, as the transcript scanner found it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace agents {

enum class AgentKind : std::uint8_t { Claude = 0, Codex = 1 };
enum class AgentClient : std::uint8_t { Terminal = 0, Editor = 1, Desktop = 2, Other = 3 };

struct AgentContext {
  std::string id;
  std::string cwd;
  std::optional<std::string> title;
  std::optional<std::string> repo;
  std::optional<std::string> remote;
  std::optional<std::string> root;
  std::optional<std::string> branch;
  std::int64_t lastActiveAt = 0;
  AgentKind agent = AgentKind::Claude;
  AgentClient client = AgentClient::Terminal;
  bool operator==(const AgentContext&) const = default;
};

}  // namespace agents
