#include "agents/agents_thread.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/clock.h"

namespace agents {

void agents_cycle(const engine::Shared& shared, AgentScanState& state, std::int64_t now,
                  const char* home) {
  bool enabled = false;
  {
    auto section = shared.lock();
    enabled = section->store.state.prefs.agentContext;
    section.publish_if_changed(now);
  }
  std::vector<AgentContext> contexts;
  if (enabled && home != nullptr && home[0] == '/') {
    contexts = scan_agent_sessions(state, std::string(home), now);
  }
  auto section = shared.lock();
  section->agent_contexts = std::move(contexts);
  section.publish_if_changed(now);
}

void agents_loop(const engine::Shared& shared) {
  AgentScanState state;
  for (;;) {
    agents_cycle(shared, state, engine::now_ms(), std::getenv("HOME"));
    std::this_thread::sleep_for(std::chrono::seconds(kScanPeriodSeconds));
  }
}

void agents_thread_main(engine::Shared shared) { agents_loop(shared); }

}  // namespace agents
