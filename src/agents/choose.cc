#include "agents/choose.h"

#include <optional>
#include <string>
#include <utility>

#include "base/text.h"

namespace agents {
namespace {

constexpr std::size_t kMinMatchChars = 4;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool allowed(std::string_view app_id, FrontAppKind kind, AgentClient client) {
  if (app_id == "com.anthropic.claudefordesktop" || ascii_iequal(app_id, "claude.exe")) {
    return client == AgentClient::Desktop;
  }
  switch (kind) {
    case FrontAppKind::Editor:
    case FrontAppKind::Ide:
      return client == AgentClient::Editor || client == AgentClient::Terminal;
    case FrontAppKind::Terminal:
      return client == AgentClient::Terminal;
    case FrontAppKind::Other:
      break;
  }
  return false;
}

bool any_allowed(std::string_view app_id, FrontAppKind kind) {
  for (auto client : {AgentClient::Terminal, AgentClient::Editor, AgentClient::Desktop}) {
    if (allowed(app_id, kind, client)) return true;
  }
  return false;
}

}  // namespace

engine::Observation choose_agent_context(engine::Observation observation,
                                         std::string_view app_id, FrontAppKind kind,
                                         const std::vector<AgentContext>& contexts,
                                         std::int64_t now) {
  if (!any_allowed(app_id, kind)) return observation;
  const std::string window = observation.title ? engine::lower_case(*observation.title) : "";

  const AgentContext* best = nullptr;
  bool best_match = false;
  for (const auto& context : contexts) {
    if (!allowed(app_id, kind, context.client)) continue;
    if (now - context.lastActiveAt > kChoiceWindowMs) continue;
    bool match = context.title && scalar_count(*context.title) >= kMinMatchChars &&
                 window.find(engine::lower_case(*context.title)) != std::string::npos;
    // ">=" so that on equal scores the later entry wins.
    if (best == nullptr || std::pair(match, context.lastActiveAt) >=
                               std::pair(best_match, best->lastActiveAt)) {
      best = &context;
      best_match = match;
    }
  }
  if (best == nullptr) return observation;

  const AgentContext& session = *best;
  const std::string& repository = session.remote ? *session.remote
                                : session.repo   ? *session.repo
                                                 : session.cwd;
  observation.key = std::string(app_id) + "|code|" + engine::lower_case(repository);
  if (session.title) observation.title = engine::truncate_text(*session.title, kCodeTitleMaxUnits);
  observation.context.web.reset();
  observation.context.label = session.repo;
  observation.context.code = engine::CodeInfo{
      .repo = session.repo,
      .remote = session.remote,
      .branch = session.branch == "HEAD" ? std::nullopt : session.branch,
      .path = session.root ? session.root : std::optional<std::string>(session.cwd),
  };
  observation.kind = engine::ActivityKind::Code;
  return observation;
}

}  // namespace agents
