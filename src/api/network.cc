#include "api/network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "api/account.h"
#include "api/pairing.h"
#include "api/upload.h"
#include "base/clock.h"

namespace api {

namespace {

// A step that stays due (a failing request that sets no later time) is retried at this pace.
constexpr std::int64_t kLeastRoundSpacingMs = 1000;

// When each step falls due in this state; none for a step that cannot.
struct StepTimes {
  std::optional<std::int64_t> poll;
  std::optional<std::int64_t> refresh;
  std::optional<std::int64_t> upload;
};

StepTimes step_times(const engine::Inner& inner) {
  StepTimes times;
  const auto& pairing = inner.store.state.pairing;
  if (pairing && !pairing->error) times.poll = inner.next_poll_at;
  if (inner.connected()) {
    times.refresh = inner.next_refresh_at;
    times.upload = inner.flush_at ? std::min(inner.next_sync_at, *inner.flush_at) : inner.next_sync_at;
  }
  return times;
}

bool due_by(const std::optional<std::int64_t>& at, std::int64_t now) { return at && now >= *at; }

}  // namespace

Due network_cycle(Link& link, std::int64_t now) {
  Due due;
  {
    auto section = link.engine.lock();
    const StepTimes times = step_times(*section);
    due.poll = due_by(times.poll, now);
    due.refresh = due_by(times.refresh, now);
    due.upload = due_by(times.upload, now);
    section.publish_if_changed(now);
  }
  if (due.poll) poll_pairing(link);
  if (due.refresh) refresh_account(link);
  if (due.upload) push_activity(link);
  return due;
}

std::optional<std::int64_t> next_network_step(const engine::Inner& inner) {
  std::optional<std::int64_t> next;
  const StepTimes times = step_times(inner);
  for (const auto& at : {times.poll, times.refresh, times.upload}) {
    if (at && (!next || *at < *next)) next = at;
  }
  return next;
}

void spawn_network_thread(Link link) {
  auto alarm = std::make_shared<engine::Alarm>(next_network_step);
  link.engine.lock()->network_alarm = alarm;
  try {
    std::thread([link = std::move(link), alarm]() mutable {
      const auto clock = [&link] { return link.now(); };
      for (;;) {
        const auto started = std::chrono::steady_clock::now();
        network_cycle(link, link.now());
        alarm->plan(*link.engine.lock());
        alarm->wait(clock, started + std::chrono::milliseconds(kLeastRoundSpacingMs));
      }
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "kelvo: fatal: failed to spawn thread\n");
    std::abort();
  }
}

void sync_now(Link& link) {
  refresh_account(link);
  push_activity(link);
}

}  // namespace api
