// The browser side of the engine state: recording a browser's Automation answer, and the
// snapshot's list of browsers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/snapshot.h"
#include "base/front_reading.h"

namespace engine {

struct Inner;

// Records the answer for a browser; sets the changed flag only on a new or different value.
// Runs with the engine lock held.
void set_browser_access(Inner& inner, const std::string& id, observe::AutomationAccess access);

// browser_list with the live status as a parameter: every known application that the catalogue
// knows as a browser (access: the recorded answer, else the live status, else not-asked for a
// browser of the browser tables, else unsupported), then every other browser with a recorded
// answer; ordered by bundle identifier, then stably by lower-cased name.
using LiveAccess = std::function<std::optional<observe::AutomationAccess>(std::string_view id)>;
std::vector<BrowserAccess> browser_list(
    const std::map<std::string, observe::AutomationAccess>& recorded,
    const std::vector<KnownApp>& known_apps, const LiveAccess& live_status);

}  // namespace engine
