// The observer: once a second it takes the system readings without the engine lock, then takes
// the lock once to store the reading, keep the idle state, turn the reading into at most one
// observation for the tracker, close a span after idle time, close finished sessions, save
// periodically and publish a pending change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/agent_context.h"
#include "engine/shared.h"
#include "engine/tracker.h"
#include "catalogue/apps.h"
#include "observe/readings.h"

namespace observe {

inline constexpr double kIdleThresholdSeconds = 60.0;
inline constexpr std::int64_t kSaveEveryMs = 15'000;  // saves once the last save is older
// A moment without sight (a focus change through the desktop, a server slow to answer) is
// bridged; once it lasts this long, the open span ends when sight was lost.
inline constexpr std::int64_t kUnseenGraceMs = 3'000;
// A notice is shown (in the window and the tray) once the readings have given it for as long as
// that moment, and not for a moment the bridge covers: time is still credited then. It is
// printed on stderr when its cause begins: when it shows and is not the notice printed last, or
// that one has not been read for this long. Another notice shown in between, or this long
// without the notice, makes the next spell a new cause; the spells of one cause (a focus that
// keeps falling to the root window) are printed once.
inline constexpr std::int64_t kNoticeForgetMs = 600'000;
inline constexpr std::size_t kAppNameUnits = 80;
inline constexpr std::size_t kTitleUnits = 300;

// What the unlocked half of a cycle read.
struct CycleReadings {
  FrontReading reading;
  bool trusted = false;
  bool mic = false;
  std::optional<double> idle_seconds;      // none: the session does not tell
  std::optional<AutomationAccess> access;  // of the front application, when it is a browser
  std::optional<std::string> notice;       // what the readings cannot see
};

// The web step: a browser's front page as a web observation, or none (the browser is then
// recorded as an application; without its title when the page lies on a private domain).
struct WebInput {
  const std::string& url;
  const std::string& page_title;
  const std::string& app_id;
  const std::string& display_name;
  const std::vector<std::string>& private_domains;
};
struct WebResult {
  std::optional<engine::Observation> observation;
  bool private_page = false;
};
using WebStep = std::function<WebResult(const WebInput&)>;

// The coding-agent step: the application observation, possibly turned into a code observation.
struct AgentInput {
  const std::string& app_id;
  apps::AppKind kind;
  const std::vector<agents::AgentContext>& agents;
  std::int64_t now;
};
using AgentStep = std::function<engine::Observation(engine::Observation, const AgentInput&)>;

// The two steps that other modules provide; an empty one gives no result (no web observation,
// the observation unchanged).
struct Steps {
  WebStep web;
  AgentStep agent;
};

// The unlocked half: front application, trust, microphone, window, browser access and tab,
// meeting applications, idle time, notice, in that order.
CycleReadings take_readings(Readings& readings, TabSource& tabs);

// The locked half, without the publication: `now` serves every step. A cycle that cannot see
// what the user does (no front application while active, or idle time unknown) records nothing
// and, past a moment, ends the open span when sight was lost; a notice is shown past that
// moment, and printed on stderr when its cause begins (see kNoticeForgetMs).
void observe_locked(engine::Inner& inner, CycleReadings readings, std::int64_t now,
                    const Steps& steps);

// One whole cycle: the readings, then one engine section that ends in a conditional
// publication. `clock` gives the wall-clock time and `mono` the monotonic time, both read once
// the lock is held; with `mono`, the section first moves the duties' due times with any step of
// the wall clock (engine::follow_clock), so the save keeps its interval on the monotonic clock.
void run_cycle(const engine::Shared& shared, Readings& readings, TabSource& tabs,
               const Steps& steps, const std::function<std::int64_t()>& clock,
               const std::function<std::int64_t()>& mono = {});

// Runs a cycle, sleeps 1 s, and again, until `stop` is requested (never, in the program).
void observer_loop(const engine::Shared& shared, Readings& readings, TabSource& tabs,
                   const Steps& steps, std::stop_token stop = {});

}  // namespace observe
