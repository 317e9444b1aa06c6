// The user's request for a browser's Automation permission ("request-browser-access"): may
// prompt, opens the system's Automation settings when the user already refused, and records the
// outcome in the permission cache and in the engine state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/shared.h"
#include "catalogue/browser_access.h"

namespace observe {

// Takes the cache lock and releases it before taking the engine lock, then publishes a change.
// `mono` is the monotonic clock, `now_ms` the wall clock.
void request_access(const std::string& id, engine::Shared& shared, PermissionBackend& backend,
                    BrowserCache& cache, const std::function<MonoTime()>& mono,
                    const std::function<std::int64_t()>& now_ms);

// The body of the one-shot thread of a request: the process-wide cache, the platform backend
// and the real clocks.
void request_access_thread_main(std::string id, engine::Shared shared);

}  // namespace observe
