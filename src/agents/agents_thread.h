// The agents thread: every 10 s it scans the transcripts (without the engine lock) and swaps
// the engine's list of active coding-agent sessions.
#pragma once

#include <cstdint>

#include "agents/scanner.h"
#include "engine/shared.h"

namespace agents {

inline constexpr int kScanPeriodSeconds = 10;

// One cycle with `now` and the value of HOME (null when unset): reads the preference
// `agentContext` under the lock; when it is on and HOME is an absolute path, scans; then
// replaces `agent_contexts` (empty when off or without a usable HOME). Both sections end with a
// conditional publication; the swap itself does not mark a change, since the snapshot does not
// show agent sessions.
void agents_cycle(const engine::Shared& shared, AgentScanState& state, std::int64_t now,
                  const char* home);

// The endless cycle, a sleep of 10 s after each.
[[noreturn]] void agents_loop(const engine::Shared& shared);

// The thread's body: setup starts it once with a copy of the handle.
[[noreturn]] void agents_thread_main(engine::Shared shared);

}  // namespace agents
