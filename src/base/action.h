// The one write path from the user into the engine: an action read from the page's JSON or
// built by the tray menu.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace engine {

struct RuleTarget {
  std::string source;
  std::string pattern;
  bool operator==(const RuleTarget&) const = default;
};

namespace action {
struct Connect { bool operator==(const Connect&) const = default; };
struct CancelPairing { bool operator==(const CancelPairing&) const = default; };
struct OpenPairing { bool operator==(const OpenPairing&) const = default; };
struct Disconnect { bool operator==(const Disconnect&) const = default; };
struct SyncNow { bool operator==(const SyncNow&) const = default; };
struct SetPaused { bool paused; bool operator==(const SetPaused&) const = default; };
struct SetPrivateApp {
  std::string bundleId;
  bool is_private;  // "private"
  bool operator==(const SetPrivateApp&) const = default;
};
struct SetLaunchAtLogin { bool enabled; bool operator==(const SetLaunchAtLogin&) const = default; };
struct SetBeta { bool enabled; bool operator==(const SetBeta&) const = default; };
struct CheckUpdates { bool operator==(const CheckUpdates&) const = default; };
struct SetAgentContext { bool enabled; bool operator==(const SetAgentContext&) const = default; };
struct RequestAccessibility { bool operator==(const RequestAccessibility&) const = default; };
struct RequestBrowserAccess {
  std::string bundleId;
  bool operator==(const RequestBrowserAccess&) const = default;
};
struct OpenKelvo { bool operator==(const OpenKelvo&) const = default; };
struct OpenToday { std::string day; bool operator==(const OpenToday&) const = default; };
struct ClearHistory { bool operator==(const ClearHistory&) const = default; };
struct LoadProjects { bool operator==(const LoadProjects&) const = default; };
struct AssignProject {
  std::string projectId;
  std::vector<RuleTarget> targets;
  bool operator==(const AssignProject&) const = default;
};
}  // namespace action

// The variants in the order of their tags.
using Action = std::variant<action::Connect, action::CancelPairing, action::OpenPairing,
                            action::Disconnect, action::SyncNow, action::SetPaused,
                            action::SetPrivateApp, action::SetLaunchAtLogin, action::SetBeta,
                            action::CheckUpdates, action::SetAgentContext,
                            action::RequestAccessibility, action::RequestBrowserAccess,
                            action::OpenKelvo, action::OpenToday, action::ClearHistory,
                            action::LoadProjects, action::AssignProject>;

// The "type" tag of each variant, in variant order.
inline constexpr std::string_view kActionTags[] = {
    "connect",        "cancel-pairing",        "open-pairing",          "disconnect",
    "sync-now",       "set-paused",            "set-private-app",       "set-launch-at-login",
    "set-beta",       "check-updates",         "set-agent-context",     "request-accessibility",
    "request-browser-access", "open-kelvo",    "open-today",            "clear-history",
    "load-projects",  "assign-project"};

// Reads the "action" argument. The error texts are the ones the page is shown. `duplicates`
// holds the paths of members the text named twice, relative to the action (see
// json::parse_with_duplicates), so that a repeated field is refused by name.
std::expected<Action, std::string> read_action(
    const json::Ordered& value, const std::set<std::string, std::less<>>& duplicates = {});
std::expected<std::size_t, std::string> read_action_tag(const json::Ordered& value);
std::expected<std::vector<RuleTarget>, std::string> read_rule_targets(
    const json::Ordered& value, const std::set<std::string, std::less<>>& duplicates = {});

// The reader's short description of a JSON value, as used in "invalid type" messages.
std::string describe_json_value(const json::Ordered& value);

}  // namespace engine
