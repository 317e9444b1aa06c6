#include "engine/browsers.h"

#include <algorithm>
#include <utility>

#include "engine/shared.h"
#include "base/text.h"
#include "catalogue/apps.h"
#include "catalogue/browser_access.h"

namespace engine {

void set_browser_access(Inner& inner, const std::string& id, observe::AutomationAccess access) {
  auto it = inner.browser_access.find(id);
  if (it != inner.browser_access.end() && it->second == access) return;
  inner.browser_access.insert_or_assign(id, access);
  inner.changed = true;
}

std::vector<BrowserAccess> browser_list(
    const std::map<std::string, observe::AutomationAccess>& recorded,
    const std::vector<KnownApp>& known_apps, const LiveAccess& live_status) {
  std::map<std::string, BrowserAccess> entries;
  for (const auto& known : known_apps) {
    if (apps::lookup(known.bundleId).kind != apps::AppKind::Browser) continue;
    observe::AutomationAccess access;
    if (auto stored = recorded.find(known.bundleId); stored != recorded.end()) {
      access = stored->second;
    } else if (auto live = live_status(known.bundleId)) {
      access = *live;
    } else {
      access = observe::is_browser(known.bundleId) ? observe::AutomationAccess::NotAsked
                                                   : observe::AutomationAccess::Unsupported;
    }
    entries.emplace(known.bundleId, BrowserAccess{known.bundleId, known.app, access});
  }
  for (const auto& [id, access] : recorded) {
    if (entries.contains(id)) continue;
    std::string app = id;
    auto known = std::find_if(known_apps.begin(), known_apps.end(),
                              [&](const KnownApp& k) { return k.bundleId == id; });
    if (known != known_apps.end()) {
      app = known->app;
    } else if (auto name = apps::lookup(id).name) {
      app = *name;
    }
    entries.emplace(id, BrowserAccess{id, std::move(app), access});
  }
  std::vector<std::pair<std::string, BrowserAccess>> keyed;
  keyed.reserve(entries.size());
  for (auto& [id, entry] : entries) keyed.emplace_back(lower_case(entry.app), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BrowserAccess> list;
  list.reserve(keyed.size());
  for (auto& [key, entry] : keyed) list.push_back(std::move(entry));
  return list;
}

std::vector<BrowserAccess> browser_list(Inner& inner, const std::vector<KnownApp>& known_apps) {
  return browser_list(inner.browser_access, known_apps,
                      [](std::string_view id) { return observe::access_status(id); });
}

}  // namespace engine
