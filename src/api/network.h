// The network loop: it looks at the engine, then, without the lock, polls a pending pairing,
// refreshes the account and uploads activity when each is due. Between rounds it sleeps until
// the next step falls due or a change in the engine brings one forward (at most a round a
// second).
#pragma once

#include <cstdint>
#include <optional>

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

// When the next step falls due (epoch milliseconds): the earliest of the steps that can fall
// due in this state; none while none can (not paired, no pairing under way).
std::optional<std::int64_t> next_network_step(const engine::Inner& inner);

// Starts the detached thread that runs the cycles for the life of the process.
// A thread that cannot be started ends the process ("failed to spawn thread").
void spawn_network_thread(Link link);

// The sync-now action: the account refresh, then the upload; both only while connected.
void sync_now(Link& link);

}  // namespace api
