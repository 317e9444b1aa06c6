// The one picture of the engine that leaves it: the "state" reply and the tray's source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/project_cache.h"
#include "base/json.h"
#include "base/records.h"
#include "base/state.h"
#include "base/text.h"
#include "base/front_reading.h"

namespace engine {

struct KnownApp {
  std::string bundleId;
  std::string app;
  bool operator==(const KnownApp&) const = default;
};

struct BrowserAccess {
  std::string bundleId;
  std::string app;
  observe::AutomationAccess access = observe::AutomationAccess::Unsupported;
  bool operator==(const BrowserAccess&) const = default;
};

struct Snapshot {
  std::string version;
  std::string platform;
  Prefs prefs;
  std::optional<Span> open;
  bool idle = false;
  bool canReadTitles = true;
  // What the observer cannot see and what to do about it; nothing is tracked meanwhile. In the
  // JSON form only when present.
  std::optional<std::string> readingNotice;
  std::optional<Connection> connection;
  std::optional<Pairing> pairing;  // pollSecret always empty
  // While logging in: the log-in page's address when no browser could be opened for it.
  std::optional<std::string> unopenedUrl;
  SyncStatus sync;
  std::uint64_t outboxSize = 0;
  std::optional<TrackerSettings> settings;
  std::vector<KnownApp> knownApps;
  std::vector<BrowserAccess> browsers;
  std::optional<api::ProjectCache> projects;

  // Publication order, taken under the engine lock: a host drops a snapshot older than the
  // last one it applied. Not part of the JSON form.
  std::uint64_t sequence = 0;
};

// The "state" reply form.
json::Ordered to_json(const Snapshot& snapshot);
json::Ordered to_json(const api::ProjectCache& cache);

// The system this build runs on, as the snapshot names it.
inline constexpr const char* kPlatform = "linux";

}  // namespace engine

namespace engine {
struct Inner;

// Sorts entries with an `app` name by that name lower-cased (full Unicode), comparing bytes;
// stable, so entries listed in bundle-id order keep that order for equal names. Each name is
// lower-cased once.
template <typename T>
void sort_by_lower_name(std::vector<T>& list) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(list.size());
  for (auto& entry : list) keyed.emplace_back(lower_case(entry.app), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& [key, entry] : keyed) list.push_back(std::move(entry));
}

// The browsers the user has used in the last 31 days and those with a recorded Automation
// answer, with their access, sorted like knownApps.
std::vector<BrowserAccess> browser_list(Inner& inner, const std::vector<KnownApp>& known_apps);
}  // namespace engine
