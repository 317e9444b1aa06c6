// The account's projects and assignment rules: a local copy fetched on request, and the
// creation of rules for the assign-project action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/link.h"

namespace api {

inline constexpr std::int64_t kProjectsFreshMs = 60'000;
inline constexpr std::size_t kAssignTargetLimit = 4;

// One source pattern to assign ("app", "web" or "code"; other sources are ignored).
struct RuleTarget {
  std::string source;
  std::string pattern;
  bool operator==(const RuleTarget&) const = default;
};

// Fetches projects and rules (both or neither replace the cache) while connected, when `force`
// or when the cache is older than a minute. A failure is kept as the cache's error; a 401 signs
// the device out.
void load_projects(Link& link, bool force);

// Marks the cache busy (creating an empty one when absent) and publishes.
void set_projects_busy(engine::Shared& engine, bool busy, std::int64_t now);

// Ends an assignment: not busy, and "Could not assign: " with the failure's message when given.
void finish_assign(engine::Shared& engine, const std::optional<ApiError>& failure,
                   std::int64_t now);

// The assign-project action: while connected, posts a rule for each of the first four eligible
// targets (stopping at the first failure), reloads projects and rules, and finishes. Does
// nothing while not connected.
void assign_project(Link& link, const std::string& project_id,
                    const std::vector<RuleTarget>& targets);

}  // namespace api
