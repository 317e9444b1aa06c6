#include "api/network.h"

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

Due network_cycle(Link& link, std::int64_t now) {
  Due due;
  {
    auto section = link.engine.lock();
    const auto& pairing = section->store.state.pairing;
    due.poll = pairing && !pairing->error && now >= section->next_poll_at;
    if (section->connected()) {
      due.refresh = now >= section->next_refresh_at;
      due.upload = now >= section->next_sync_at || (section->flush_at && now >= *section->flush_at);
    }
    section.publish_if_changed(now);
  }
  if (due.poll) poll_pairing(link);
  if (due.refresh) refresh_account(link);
  if (due.upload) push_activity(link);
  return due;
}

void spawn_network_thread(Link link) {
  try {
    std::thread([link = std::move(link)]() mutable {
      for (;;) {
        network_cycle(link, link.now());
        std::this_thread::sleep_for(std::chrono::seconds(1));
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
