#include "api/account.h"

namespace api {
namespace {

constexpr const char* kSignedOut = "Signed out by kelvo. Connect again.";

// The disconnect; with `only_token` it goes ahead only while that token is the current one, and
// returns whether it dropped the link.
bool end_link(Link& link, bool notify, const std::optional<std::string>& only_token) {
  if (notify) {
    bool connected = false;
    {
      auto section = link.engine.lock();
      connected = section->connected();
      section.publish_if_changed(link.now());
    }
    if (connected) {
      if (auto authorized = connected_client(link)) (void)authorized->client.delete_device();
    }
  }
  {
    auto section = link.engine.lock();
    const bool current = !only_token || section->token == only_token;
    section.publish_if_changed(link.now());
    if (!current) return false;
  }
  (void)link.tokens->remove();

  auto section = link.engine.lock();
  const std::int64_t now = link.now();
  if (only_token && section->token != only_token) {
    // A new pairing stored its token while the item was being deleted: put it back.
    std::optional<std::string> current = section->token;
    section.publish_if_changed(now);
    if (current) (void)link.tokens->store(*current);
    return false;
  }
  auto& store = section->store;
  section->token.reset();
  store.outbox.clear();
  store.outbox_dirty = true;
  store.state.connection.reset();
  store.state.settings.reset();
  store.state.sync = engine::SyncStatus{};
  section->projects.reset();
  store.dirty = true;
  store.save();
  section.publish(now);
  return true;
}

}  // namespace

void refresh_account(Link& link) {
  auto authorized = connected_client(link);
  if (!authorized) return;
  auto me = authorized->client.get_me();
  const std::int64_t t = link.now();
  if (!me) {
    {
      auto section = link.engine.lock();
      section->next_refresh_at = add_ms(t, kRefreshRetryMs);
      section.publish_if_changed(t);
    }
    on_api_error(link, me.error(), authorized->token);
    return;
  }
  auto section = link.engine.lock();
  if (section->token != authorized->token) {
    // The link was ended or replaced while the request ran: this answer is for another account.
    section.publish_if_changed(t);
    return;
  }
  section->next_refresh_at = add_ms(t, kRefreshEveryMs);
  auto& state = section->store.state;
  state.settings = me->settings;
  if (state.connection) {
    state.connection->userName = me->userName;
    state.connection->device = me->device;
  }
  section->store.dirty = true;
  section.publish(t);
}

void on_api_error(Link& link, const ApiError& error, const std::string& token_used) {
  if (error.status == 401) {
    if (!end_link(link, /*notify=*/false, token_used)) return;
    auto section = link.engine.lock();
    const std::int64_t now = link.now();
    auto& sync = section->store.state.sync;
    sync.lastOkAt.reset();
    sync.lastError = kSignedOut;
    sync.lastErrorAt = now;
    section->store.dirty = true;
    section.publish(now);
    return;
  }
  auto section = link.engine.lock();
  const std::int64_t now = link.now();
  auto& sync = section->store.state.sync;
  sync.lastError = error.message;
  sync.lastErrorAt = now;
  section->store.dirty = true;
  section.publish(now);
}

void disconnect(Link& link, bool notify) { (void)end_link(link, notify, std::nullopt); }

}  // namespace api
