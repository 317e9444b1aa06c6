#include <map>

#include "engine/shared.h"
#include "engine/text.h"

namespace engine {

// Until the browser tables exist, only browsers with a recorded answer are listed.
std::vector<BrowserAccess> browser_list(Inner& inner, const std::vector<KnownApp>& known_apps) {
  std::map<std::string, BrowserAccess> entries;
  for (const auto& [id, access] : inner.browser_access) {
    std::string app = id;
    for (const auto& known : known_apps) {
      if (known.bundleId == id) app = known.app;
    }
    entries[id] = BrowserAccess{id, app, access};
  }
  std::vector<BrowserAccess> list;
  for (auto& [id, entry] : entries) list.push_back(std::move(entry));
  std::stable_sort(list.begin(), list.end(), [](const BrowserAccess& a, const BrowserAccess& b) {
    return lower_case(a.app) < lower_case(b.app);
  });
  return list;
}

}  // namespace engine
