#include "observe/steps.h"

#include "agents/choose.h"
#include "webpage/observation.h"

namespace observe {

Steps program_steps() {
  Steps steps;
  steps.web = [](const WebInput& in) {
    const webpage::PageReading page{in.url, in.page_title, in.app_id, in.display_name};
    webpage::WebStep step = webpage::web_step(page, in.private_domains);
    return WebResult{std::move(step.observation), step.private_page};
  };
  steps.agent = [](engine::Observation observation, const AgentInput& in) {
    return agents::choose_agent_context(std::move(observation), in.app_id,
                                        agents::front_app_kind(in.kind), in.agents, in.now);
  };
  return steps;
}

}  // namespace observe
