// Which applications are browsers, how their front tab is scripted, and their Automation
// permission: asked of the system without a prompt and cached per browser for 10 s in the
// process-wide BrowserCache, which also holds the last front-tab answer.
//
// Lock order: the engine lock, then the cache lock; nothing takes the engine lock while holding
// the cache lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/front_reading.h"

namespace observe {

// The monotonic clock of the browser answers: it stands still while the machine sleeps.
using MonoTime = std::chrono::steady_clock::time_point;

enum class ScriptFamily : std::uint8_t { Chromium = 0, Safari = 1, NotScriptable = 2 };

struct ScriptableBrowser {
  std::string_view id;
  ScriptFamily family;
};
extern const std::array<ScriptableBrowser, 9> SCRIPTABLE_BROWSERS;
// Browsers without a scriptable tab interface.
extern const std::array<std::string_view, 5> UNSUPPORTED_BROWSERS;

// The family of the row equal to `id` (letter case counts), else NotScriptable.
ScriptFamily script_family(std::string_view id);
// Whether `id` is in SCRIPTABLE_BROWSERS or UNSUPPORTED_BROWSERS.
bool is_browser(std::string_view id);

// A front tab: its address and its title (absent when empty).
struct TabAnswer {
  std::string url;
  std::optional<std::string> title;
  bool operator==(const TabAnswer&) const = default;
};

// The last front-tab run: which browser and window title it was for, when it ended, and what it
// gave (absent when the run gave nothing).
struct BrowserQuery {
  std::string bundle_id;
  std::optional<std::string> window_title;
  MonoTime at;
  std::optional<TabAnswer> result;
};

struct PermissionEntry {
  AutomationAccess access;
  MonoTime at;
};

class BrowserCache {
 public:
  struct Data {
    std::optional<BrowserQuery> last;
    std::map<std::string, PermissionEntry, std::less<>> permissions;  // never removed
  };

  class Lock {
   public:
    Data& operator*() { return *data_; }
    Data* operator->() { return data_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class BrowserCache;
    Lock(std::unique_lock<std::mutex> lock, Data* data) : lock_(std::move(lock)), data_(data) {}
    std::unique_lock<std::mutex> lock_;
    Data* data_;
  };

  Lock lock() { return Lock(std::unique_lock<std::mutex>(mutex_), &data_); }

 private:
  std::mutex mutex_;
  Data data_;
};

// The one cache of the process, made on first use.
BrowserCache& process_browser_cache();

// The system's Automation permission per browser. `ask` may show a consent prompt and block
// until the user answers; without it the call never waits for the user. No answer (absent)
// when the system gives none.
class PermissionBackend {
 public:
  virtual ~PermissionBackend() = default;
  virtual std::optional<AutomationAccess> automation_permission(std::string_view id, bool ask) = 0;
  // Shows the system's Automation settings; failures are ignored.
  virtual void open_automation_settings() = 0;
};

// The backend of the system this build runs on. Linux has no per-application Automation
// permission: it never answers and has no settings pane to open.
PermissionBackend& platform_permissions();

// The browser's Automation access without any prompt: unsupported for a browser that cannot be
// scripted, absent for an identifier that is no browser; otherwise a cached answer younger than
// 10 whole seconds, else the system's answer (stored), else the older cached one.
std::optional<AutomationAccess> access_status(std::string_view id, BrowserCache& cache,
                                              PermissionBackend& backend, MonoTime now);
// The same with the process-wide cache, the platform backend and the monotonic clock.
std::optional<AutomationAccess> access_status(std::string_view id);

}  // namespace observe
