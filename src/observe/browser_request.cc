#include "observe/browser_request.h"

#include "engine/browsers.h"
#include "base/clock.h"

namespace observe {

void request_access(const std::string& id, engine::Shared& shared, PermissionBackend& backend,
                    BrowserCache& cache, const std::function<MonoTime()>& mono,
                    const std::function<std::int64_t()>& now_ms) {
  AutomationAccess result = AutomationAccess::Unsupported;
  if (script_family(id) != ScriptFamily::NotScriptable) {
    const auto before = backend.automation_permission(id, false);
    if (before == AutomationAccess::Denied) {
      // Asking again would not prompt: the user changes it in the settings.
      backend.open_automation_settings();
      result = AutomationAccess::Denied;
    } else {
      const auto after = backend.automation_permission(id, true);  // may block on a prompt
      result = after.value_or(before.value_or(AutomationAccess::NotAsked));
    }
    auto locked = cache.lock();
    locked->permissions.insert_or_assign(id, PermissionEntry{result, mono()});
  }
  auto section = shared.lock();
  engine::set_browser_access(*section, id, result);
  section.publish_if_changed(now_ms());
}

void request_access_thread_main(std::string id, engine::Shared shared) {
  request_access(id, shared, platform_permissions(), process_browser_cache(),
                 [] { return std::chrono::steady_clock::now(); }, [] { return engine::now_ms(); });
}

}  // namespace observe
