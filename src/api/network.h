// The network loop: once a second it looks at the engine, then, without the lock, polls a
// pending pairing, refreshes the account and uploads activity when each is due.
#pragma once

#include <cstdint>

#include "api/link.h"

namespace api {

// What one cycle found due at `now`.
struct Due {
  bool poll = false;
  bool refresh = false;
  bool upload = false;
  bool operator==(const Due&) const = default;
};

// One cycle at `now`: the first look (which also publishes a pending change), then the due
// steps in order. Returns what was found due.
Due network_cycle(Link& link, std::int64_t now);

// Starts the detached thread that runs a cycle every second for the life of the process.
// A thread that cannot be started ends the process ("failed to spawn thread").
void spawn_network_thread(Link link);

// The sync-now action: the account refresh, then the upload; both only while connected.
void sync_now(Link& link);

}  // namespace api
