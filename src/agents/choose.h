// Which coding-agent session, if any, the front application is working on: the observer turns
// an application observation into a code observation for that session's repository.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/agent_context.h"
#include "base/observation.h"

namespace agents {

// What the front application is, as far as agent sessions go (the catalogue's kinds that matter
// here; every other kind is Other).
enum class FrontAppKind : std::uint8_t { Editor, Ide, Terminal, Other };

// Maps the application catalogue's kind (any enum with Editor, Ide and Terminal members).
template <typename CatalogueKind>
constexpr FrontAppKind front_app_kind(CatalogueKind kind) {
  if (kind == CatalogueKind::Editor) return FrontAppKind::Editor;
  if (kind == CatalogueKind::Ide) return FrontAppKind::Ide;
  if (kind == CatalogueKind::Terminal) return FrontAppKind::Terminal;
  return FrontAppKind::Other;
}

inline constexpr std::int64_t kChoiceWindowMs = 600'000;
inline constexpr std::size_t kCodeTitleMaxUnits = 300;

// Given an application observation (title already cut to 300), its app id and kind, the active
// sessions and `now`: the observation unchanged, or the code observation of the best session.
// The agent's desktop app takes only desktop sessions; editors and IDEs take editor-extension
// and terminal sessions; terminals take terminal sessions. Among sessions active in the last
// 600,000 ms, one whose title (4 characters or more) occurs in the window title beats one whose
// title does not; then the later activity wins; then the later entry of the list.
engine::Observation choose_agent_context(engine::Observation observation,
                                         std::string_view app_id, FrontAppKind kind,
                                         const std::vector<AgentContext>& contexts,
                                         std::int64_t now);

}  // namespace agents
