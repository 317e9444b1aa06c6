// One reading of the observer as the span tracker takes it: the front application and what it
// shows, already categorised.
#pragma once

#include <optional>
#include <string>

#include "base/records.h"

namespace engine {

struct Observation {
  std::string app;
  std::string bundleId;
  std::string key;
  std::optional<std::string> title;
  AppContext context;
  bool browser = false;
  ActivityKind kind = ActivityKind::App;
};

}  // namespace engine
