#include "api/pairing.h"

#include <algorithm>
#include <chrono>

#include "api/account.h"
#include "engine/tracker.h"
#include "sessions/sessions.h"

namespace api {
namespace {

constexpr std::int64_t kRebuildWindowMs = 604'800'000;  // seven days
constexpr int kRebuildDays = 7;

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool at(std::string_view text, std::size_t index, std::string_view allowed) {
  return index < text.size() && allowed.find(text[index]) != std::string_view::npos;
}

void reschedule(Link& link, std::int64_t k, const engine::Pairing& polled) {
  auto section = link.engine.lock();
  section->next_poll_at = add_ms(k, engine::seconds_to_ms(polled.intervalSeconds));
  section.publish_if_changed(link.now());
}

// The sessions of the last seven days, rebuilt from the history and queued for upload.
void rebuild_recent_sessions(engine::Inner& inner, std::int64_t t) {
  auto& store = inner.store;
  auto& state = store.state;
  const std::int64_t since = add_ms(t, -kRebuildWindowMs);
  auto spans = store.spans_in_days(t, kRebuildDays, 0);
  std::erase_if(spans, [since](const engine::Span& s) { return s.endedAt < since; });
  if (auto open = engine::visible_open_span(state.tracker)) {
    std::erase_if(spans, [&](const engine::Span& s) { return s.id == open->id; });
    spans.push_back(std::move(*open));
  }
  const std::int64_t gap = sessions::session_gap_ms(state.settings);
  auto built = sessions::build_sessions(std::move(spans), gap);
  (void)sessions::take_finished(built.sessions, t, gap, state.tracker.open);
  state.sessions = std::move(built.sessions);
  engine::upsert_outbox(store, std::move(built.touched));
}

void approve(Link& link, const engine::Pairing& polled, const ExchangeApproved& approved) {
  ClientParams params;
  {
    auto section = link.engine.lock();
    params.base = section->default_base_url;
    params.device_name = section->device_name;
    params.version = section->version;
    section.publish_if_changed(link.now());
  }
  params.token = approved.token;
  Client client = link.make_client(params);

  if (auto stored = link.tokens->store(approved.token); !stored) {
    // The service must forget the device again: nothing here can use its token.
    (void)client.delete_device();
    auto section = link.engine.lock();
    auto& pairing = section->store.state.pairing;
    if (pairing && pairing->pairingId == polled.pairingId) {
      pairing->error = store_failure_message(stored.error());
    }
    section->store.dirty = true;
    section.publish(link.now());
    return;
  }

  auto me = client.get_me();
  const std::int64_t t = link.now();
  auto section = link.engine.lock();
  auto& state = section->store.state;
  section->token = approved.token;
  if (me) {
    state.settings = me->settings;
    state.connection = engine::Connection{params.base, me->device, me->userName};
    section->next_refresh_at = add_ms(t, kRefreshEveryMs);
  } else {
    state.settings.reset();
    state.connection = engine::Connection{params.base, approved.device, ""};
    section->next_refresh_at = 0;
  }
  state.pairing.reset();
  state.sync = engine::SyncStatus{};
  rebuild_recent_sessions(*section, t);
  section->next_sync_at = 0;
  section->store.dirty = true;
  section->store.save();
  section.publish(t);
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || !at(text, 4, "-") || !digits(text, 5, 2, month) ||
      !at(text, 7, "-") || !digits(text, 8, 2, day) || !at(text, 10, "Tt ") ||
      !digits(text, 11, 2, hour) || !at(text, 13, ":") || !digits(text, 14, 2, minute) ||
      !at(text, 16, ":") || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t millis = 0;
  if (at(text, pos, ".")) {
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (pos - start < 3) millis = millis * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
  }
  std::int64_t offset_minutes = 0;
  if (at(text, pos, "Zz")) {
    ++pos;
  } else if (at(text, pos, "+-")) {
    const bool negative = text[pos] == '-';
    int oh = 0, om = 0;
    if (!digits(text, pos + 1, 2, oh) || !at(text, pos + 3, ":") || !digits(text, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = (negative ? -1 : 1) * (oh * 60 + om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second - offset_minutes * 60;
  return seconds * 1000 + millis;
}

bool pairing_is_live(const engine::Pairing& pairing, std::int64_t now) {
  if (pairing.error) return false;
  auto expires = parse_rfc3339_ms(pairing.expiresAt);
  return !expires || *expires >= now;
}

namespace {

// Whether the log-in page reached a browser: when none could be opened, the sign-in area says so
// and shows the address for the user to open by hand.
void note_opened(Link& link, const std::string& url, bool opened) {
  auto section = link.engine.lock();
  std::optional<std::string> unopened;
  if (!opened) unopened = url;
  if (section->unopened_url == unopened) return;
  section->unopened_url = std::move(unopened);
  section.publish(link.now());
}

}  // namespace

void connect(Link& link) {
  const std::int64_t now = link.now();
  std::optional<std::string> reopen;
  {
    auto section = link.engine.lock();
    const auto& pairing = section->store.state.pairing;
    if (pairing && pairing_is_live(*pairing, now)) reopen = pairing->verificationUrl;
    section.publish_if_changed(now);
  }
  if (reopen) {
    note_opened(link, *reopen, engine::open_web_url(link.engine.host(), *reopen));
    return;
  }

  Client client = anonymous_client(link);
  auto reply = client.create_pairing();
  const std::int64_t t = link.now();
  auto section = link.engine.lock();
  auto& state = section->store.state;
  if (!reply) {
    state.sync.lastError = "Could not reach kelvo: " + reply.error().message;
    state.sync.lastErrorAt = t;
    section->store.dirty = true;
    section.publish(t);
    return;
  }
  engine::Pairing pairing;
  pairing.pairingId = reply->pairingId;
  pairing.pollSecret = reply->pollSecret;
  pairing.userCode = reply->userCode;
  pairing.verificationUrl = reply->verificationUrl;
  pairing.expiresAt = reply->expiresAt;
  pairing.intervalSeconds = std::max<std::uint64_t>(reply->intervalSeconds, 1);
  state.pairing = pairing;
  section->next_poll_at = add_ms(t, engine::seconds_to_ms(reply->intervalSeconds));
  section->store.dirty = true;
  section->store.save();
  section->unopened_url.reset();
  section.publish(t);
  note_opened(link, reply->verificationUrl, engine::open_web_url(link.engine.host(), reply->verificationUrl));
}

void cancel_pairing(engine::Shared& engine, std::int64_t now) {
  auto section = engine.lock();
  section->store.state.pairing.reset();
  section->store.dirty = true;
  section.publish(now);
}

void poll_pairing(Link& link) {
  std::optional<engine::Pairing> polled;
  {
    auto section = link.engine.lock();
    polled = section->store.state.pairing;
    section.publish_if_changed(link.now());
  }
  if (!polled || polled->error) return;
  const std::int64_t k = link.now();
  if (!pairing_is_live(*polled, k)) {
    fail_pairing(link, kCodeExpired, *polled);
    return;
  }

  Client client = anonymous_client(link);
  auto reply = client.exchange_pairing(polled->pairingId, polled->pollSecret);
  {
    auto section = link.engine.lock();
    const auto& stored = section->store.state.pairing;
    const bool same = stored && stored->pairingId == polled->pairingId;
    section.publish_if_changed(link.now());
    if (!same) return;  // cancelled or replaced while the request ran
  }
  if (!reply) {
    const auto status = reply.error().status;
    if (status >= 400 && status <= 499) {
      fail_pairing(link, reply.error().code == "pairing_denied" ? kConnectionDenied : kCodeExpired,
                   *polled);
    } else {
      reschedule(link, k, *polled);
    }
    return;
  }
  if (const auto* approved = std::get_if<ExchangeApproved>(&*reply)) {
    approve(link, *polled, *approved);
  } else {
    reschedule(link, k, *polled);
  }
}

void fail_pairing(Link& link, const std::string& message, const engine::Pairing& polled) {
  auto section = link.engine.lock();
  auto& stored = section->store.state.pairing;
  const std::int64_t now = link.now();
  if (!stored || stored->pairingId != polled.pairingId) {
    section.publish_if_changed(now);
    return;
  }
  engine::Pairing failed = polled;
  failed.error = message;
  stored = std::move(failed);
  section->store.dirty = true;
  section.publish(now);
}

}  // namespace api
