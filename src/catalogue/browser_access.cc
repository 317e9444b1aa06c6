#include "catalogue/browser_access.h"

#include <algorithm>

namespace observe {

const std::array<ScriptableBrowser, 9> SCRIPTABLE_BROWSERS = {{
    {"com.google.Chrome", ScriptFamily::Chromium},
    {"com.google.Chrome.beta", ScriptFamily::Chromium},
    {"com.google.Chrome.canary", ScriptFamily::Chromium},
    {"org.chromium.Chromium", ScriptFamily::Chromium},
    {"com.microsoft.edgemac", ScriptFamily::Chromium},
    {"com.brave.Browser", ScriptFamily::Chromium},
    {"com.vivaldi.Vivaldi", ScriptFamily::Chromium},
    {"company.thebrowser.Browser", ScriptFamily::Chromium},
    {"com.apple.Safari", ScriptFamily::Safari},
}};

const std::array<std::string_view, 5> UNSUPPORTED_BROWSERS = {
    "org.mozilla.firefox", "app.zen-browser.zen", "com.kagi.kagimacOS", "company.thebrowser.dia",
    "com.operasoftware.Opera"};

ScriptFamily script_family(std::string_view id) {
  for (const auto& row : SCRIPTABLE_BROWSERS) {
    if (row.id == id) return row.family;
  }
  return ScriptFamily::NotScriptable;
}

bool is_browser(std::string_view id) {
  return script_family(id) != ScriptFamily::NotScriptable ||
         std::find(UNSUPPORTED_BROWSERS.begin(), UNSUPPORTED_BROWSERS.end(), id) !=
             UNSUPPORTED_BROWSERS.end();
}

BrowserCache& process_browser_cache() {
  // Never destroyed: worker threads may still use it while the process exits.
  static auto* cache = new BrowserCache();
  return *cache;
}

namespace {

class NoPermissions final : public PermissionBackend {
 public:
  std::optional<AutomationAccess> automation_permission(std::string_view, bool) override {
    return std::nullopt;
  }
  void open_automation_settings() override {}
};

}  // namespace

PermissionBackend& platform_permissions() {
  static auto* backend = new NoPermissions();
  return *backend;
}

std::optional<AutomationAccess> access_status(std::string_view id, BrowserCache& cache,
                                              PermissionBackend& backend, MonoTime now) {
  if (script_family(id) == ScriptFamily::NotScriptable) {
    if (is_browser(id)) return AutomationAccess::Unsupported;
    return std::nullopt;
  }
  auto locked = cache.lock();
  auto entry = locked->permissions.find(id);
  if (entry != locked->permissions.end() &&
      std::chrono::duration_cast<std::chrono::seconds>(now - entry->second.at).count() <= 9) {
    return entry->second.access;
  }
  // The silent query never waits for the user, so it may run under the cache lock.
  if (auto answer = backend.automation_permission(id, false)) {
    locked->permissions.insert_or_assign(std::string(id), PermissionEntry{*answer, now});
    return answer;
  }
  // Keep the entry's time, so the next call asks again.
  if (entry != locked->permissions.end()) return entry->second.access;
  return std::nullopt;
}

std::optional<AutomationAccess> access_status(std::string_view id) {
  return access_status(id, process_browser_cache(), platform_permissions(),
                       std::chrono::steady_clock::now());
}

}  // namespace observe
