// The observer's raw reading of one cycle, and the per-browser Automation permission.
//
// Every text is valid UTF-8; an optional text is absent rather than empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace observe {

struct FrontReading {
  std::vector<std::string> meeting_apps;  // running meeting applications, sorted, each once
  std::optional<std::string> app_name;
  std::optional<std::string> bundle_id;
  std::optional<std::string> window_title;
  std::optional<std::string> document_path;
  std::optional<std::string> tab_url;
  std::optional<std::string> tab_title;
  bool operator==(const FrontReading&) const = default;
};

// Whether this program may script a browser: granted; not asked yet (the system would ask the
// user first); denied by the user; unsupported (no scriptable tab interface, or no browser).
enum class AutomationAccess : std::uint8_t { Granted = 0, NotAsked = 1, Denied = 2, Unsupported = 3 };

// "granted", "not-asked", "denied", "unsupported"
std::string_view access_text(AutomationAccess access);

}  // namespace observe
