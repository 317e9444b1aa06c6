// The system readings the observer takes once per cycle without the engine lock, behind one
// narrow interface (the X11 implementation lives in observe/x11; tests use fakes). Every reading
// fails soft: a value the system does not give is absent, or false, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/browser_access.h"
#include "base/front_reading.h"
#include "observe/front_tab.h"

namespace observe {

// The front application. Texts are valid UTF-8.
struct FrontApp {
  std::optional<std::string> name;       // its own (localized) name
  std::optional<std::string> bundle_id;  // its identifier as the catalogue knows it
  std::optional<std::int64_t> pid;       // only when trusted
  std::uint64_t handle = 0;              // the implementation's own reference (e.g. a window)
  bool operator==(const FrontApp&) const = default;
};

// The front window of the front application. Texts are valid UTF-8.
struct FrontWindow {
  std::optional<std::string> title;
  std::optional<std::string> document;  // a path, after file_url_path
  bool operator==(const FrontWindow&) const = default;
};

class Readings {
 public:
  virtual ~Readings() = default;
  virtual std::optional<FrontApp> front_app() = 0;
  // Whether window titles can be read (Accessibility trust).
  virtual bool trusted() = 0;
  virtual bool mic_in_use() = 0;
  // Called only when trusted.
  virtual FrontWindow front_window(const FrontApp& app) = 0;
  // The running applications that are meeting applications: see running_meeting_apps.
  virtual std::vector<std::string> meeting_apps() = 0;
  // Seconds since the last input of any device; none when the session does not tell.
  virtual std::optional<double> idle_seconds() = 0;
  // What these readings cannot see and what the user can do about it, in plain words; none
  // while they see the front window and idle time.
  virtual std::optional<std::string> notice() { return std::nullopt; }
};

// The browser readings of the front application: its Automation access and its front tab.
class TabSource {
 public:
  virtual ~TabSource() = default;
  virtual std::optional<AutomationAccess> access_status(const std::string& id) = 0;
  virtual std::optional<TabAnswer> front_tab(const std::string& id,
                                             const std::optional<std::string>& window_title) = 0;
};

// The system's: the process-wide browser cache, the platform's permission backend, the script
// runner at `program` and the monotonic clock.
class SystemTabs final : public TabSource {
 public:
  explicit SystemTabs(std::string program = kScriptRunnerPath);
  std::optional<AutomationAccess> access_status(const std::string& id) override;
  std::optional<TabAnswer> front_tab(const std::string& id,
                                     const std::optional<std::string>& window_title) override;

 private:
  ProgramScriptRunner runner_;
};

// The identifiers among `running` that are meeting applications, sorted by their bytes, each
// once.
std::vector<std::string> running_meeting_apps(std::vector<std::string> running);

// The path of a "file://" document address (host "localhost" or empty), percent-decoded when
// every escape is well formed and the result is valid UTF-8, else undecoded; trailing "/"
// removed. Any other text is returned unchanged.
std::string file_url_path(std::string_view text);

}  // namespace observe
