#include "base/front_reading.h"

namespace observe {

std::string_view access_text(AutomationAccess access) {
  switch (access) {
    case AutomationAccess::Granted: return "granted";
    case AutomationAccess::NotAsked: return "not-asked";
    case AutomationAccess::Denied: return "denied";
    case AutomationAccess::Unsupported: return "unsupported";
  }
  return "unsupported";
}

}  // namespace observe
