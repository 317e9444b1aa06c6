#include "base/state.h"

#include <limits>

namespace engine {
namespace {

using json::Ordered;

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& text : texts) w.text(text);
  w.end_array();
}

template <typename T>
void write_or_null(json::Writer& w, const std::optional<T>& value) {
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

std::vector<std::string> texts_from_json(const Ordered& value, std::string_view what) {
  json::as_array(value, what);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& entry : value) out.push_back(json::as_text(entry, what));
  return out;
}

// A member that takes its default only when missing: null there is a value of the wrong kind.
const Ordered* present(const Ordered& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Members that must be objects when present: null there makes the file unreadable.
const Ordered* present_object(const Ordered& object, std::string_view name) {
  const Ordered* member = present(object, name);
  return member ? &json::as_object(*member, name) : nullptr;
}

SplitTurn split_turn_from_json(const Ordered& value) {
  json::as_object(value, "split");
  SplitTurn split;
  split.subject = json::required_text(value, "subject");
  split.seenMs = json::as_i64(json::required(value, "seenMs"), "seenMs");
  split.lostAt = json::as_i64(json::required(value, "lostAt"), "lostAt");
  if (const Ordered* held = present(value, "held")) split.held = span_list_from_json(*held);
  split.openId = json::optional_text(value, "openId");
  return split;
}

TrackerState tracker_from_json(const Ordered& value) {
  TrackerState tracker;
  if (const Ordered* open = json::optional(value, "open")) tracker.open = span_from_json(*open);
  if (const Ordered* recent = json::optional(value, "recent")) {
    tracker.recent = span_from_json(*recent);
  }
  if (const Ordered* split = json::optional(value, "split")) tracker.split = split_turn_from_json(*split);
  return tracker;
}

Sessions sessions_from_json(const Ordered& value) {
  Sessions sessions;
  if (const Ordered* open = present(value, "open")) sessions.open = session_list_from_json(*open);
  if (const Ordered* carry = present(value, "carry")) {
    json::as_object(*carry, "carry");
    for (const auto& [key, entry] : carry->items()) {
      json::as_array(entry, "carry entry");
      if (entry.size() != 2) throw json::ReadError("carry entry: not a pair");
      sessions.carry[key] = CarryEntry{json::as_text(entry[0], "carry span id"),
                                       json::as_i64(entry[1], "carry end")};
    }
  }
  return sessions;
}

Prefs prefs_from_json(const Ordered& value) {
  // Members may be missing; a present one (null included) must have the right kind.
  auto present = [&value](std::string_view name) -> const Ordered* {
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  Prefs prefs;
  if (const Ordered* v = present("paused")) prefs.paused = json::as_bool(*v, "paused");
  if (const Ordered* v = present("privateApps")) prefs.privateApps = texts_from_json(*v, "privateApps");
  if (const Ordered* v = present("launchAtLogin")) prefs.launchAtLogin = json::as_bool(*v, "launchAtLogin");
  if (const Ordered* v = present("beta")) prefs.beta = json::as_bool(*v, "beta");
  if (const Ordered* v = present("agentContext")) prefs.agentContext = json::as_bool(*v, "agentContext");
  return prefs;
}

Connection connection_from_json(const Ordered& value) {
  json::as_object(value, "connection");
  Connection connection;
  connection.baseUrl = json::required_text(value, "baseUrl");
  connection.device = device_from_json(json::required(value, "device"));
  connection.userName = json::required_text(value, "userName");
  return connection;
}

Pairing pairing_from_json(const Ordered& value) {
  json::as_object(value, "pairing");
  Pairing pairing;
  pairing.pairingId = json::required_text(value, "pairingId");
  if (const Ordered* secret = json::optional(value, "pollSecret")) {
    pairing.pollSecret = json::as_text(*secret, "pollSecret");
  }
  pairing.userCode = json::required_text(value, "userCode");
  pairing.verificationUrl = json::required_text(value, "verificationUrl");
  pairing.expiresAt = json::required_text(value, "expiresAt");
  pairing.intervalSeconds = json::as_u64(json::required(value, "intervalSeconds"), "intervalSeconds");
  if (const Ordered* error = json::optional(value, "error")) {
    pairing.error = json::as_text(*error, "error");
  }
  return pairing;
}

SyncStatus sync_from_json(const Ordered& value) {
  SyncStatus sync;
  if (const Ordered* v = json::optional(value, "lastOkAt")) sync.lastOkAt = json::as_i64(*v, "lastOkAt");
  if (const Ordered* v = json::optional(value, "lastError")) sync.lastError = json::as_text(*v, "lastError");
  if (const Ordered* v = json::optional(value, "lastErrorAt")) {
    sync.lastErrorAt = json::as_i64(*v, "lastErrorAt");
  }
  return sync;
}

}  // namespace

void write(json::Writer& w, const Prefs& prefs) {
  w.begin_object();
  w.key("paused");
  w.boolean(prefs.paused);
  w.key("privateApps");
  write_texts(w, prefs.privateApps);
  w.key("launchAtLogin");
  w.boolean(prefs.launchAtLogin);
  w.key("beta");
  w.boolean(prefs.beta);
  w.key("agentContext");
  w.boolean(prefs.agentContext);
  w.end_object();
}

void write(json::Writer& w, const Device& device) {
  w.begin_object();
  w.key("id");
  w.text(device.id);
  w.key("kind");
  w.text(device.kind);
  w.key("name");
  w.text(device.name);
  w.key("createdAt");
  w.text(device.createdAt);
  w.end_object();
}

void write(json::Writer& w, const Connection& connection) {
  w.begin_object();
  w.key("baseUrl");
  w.text(connection.baseUrl);
  w.key("device");
  write(w, connection.device);
  w.key("userName");
  w.text(connection.userName);
  w.end_object();
}

void write(json::Writer& w, const Pairing& pairing, bool with_poll_secret) {
  w.begin_object();
  w.key("pairingId");
  w.text(pairing.pairingId);
  if (with_poll_secret) {
    w.key("pollSecret");
    w.text(pairing.pollSecret);
  }
  w.key("userCode");
  w.text(pairing.userCode);
  w.key("verificationUrl");
  w.text(pairing.verificationUrl);
  w.key("expiresAt");
  w.text(pairing.expiresAt);
  w.key("intervalSeconds");
  w.unsigned_integer(pairing.intervalSeconds);
  if (pairing.error) {
    w.key("error");
    w.text(*pairing.error);
  }
  w.end_object();
}

void write(json::Writer& w, const Pairing& pairing) { write(w, pairing, false); }

void write(json::Writer& w, const TrackerSettings& settings) {
  w.begin_object();
  w.key("privateDomains");
  write_texts(w, settings.privateDomains);
  w.key("flushIntervalSeconds");
  w.unsigned_integer(settings.flushIntervalSeconds);
  w.key("idleTimeoutSeconds");
  w.unsigned_integer(settings.idleTimeoutSeconds);
  if (settings.sessionGapSeconds) {
    w.key("sessionGapSeconds");
    w.unsigned_integer(*settings.sessionGapSeconds);
  }
  w.end_object();
}

void write(json::Writer& w, const SyncStatus& sync) {
  w.begin_object();
  if (sync.lastOkAt) {
    w.key("lastOkAt");
    w.integer(*sync.lastOkAt);
  }
  if (sync.lastError) {
    w.key("lastError");
    w.text(*sync.lastError);
  }
  if (sync.lastErrorAt) {
    w.key("lastErrorAt");
    w.integer(*sync.lastErrorAt);
  }
  w.end_object();
}

void write(json::Writer& w, const State& state) {
  w.begin_object();
  w.key("tracker");
  w.begin_object();
  w.key("open");
  write(w, state.tracker.open);
  w.key("recent");
  write(w, state.tracker.recent);
  if (const auto& split = state.tracker.split) {
    // Left out when there is none, so the file keeps its earlier form most of the time.
    w.key("split");
    w.begin_object();
    w.key("subject");
    w.text(split->subject);
    w.key("seenMs");
    w.integer(split->seenMs);
    w.key("lostAt");
    w.integer(split->lostAt);
    w.key("held");
    write(w, split->held);
    if (split->openId) {
      w.key("openId");
      w.text(*split->openId);
    }
    w.end_object();
  }
  w.end_object();

  w.key("sessions");
  w.begin_object();
  w.key("open");
  write(w, state.sessions.open);
  w.key("carry");
  w.begin_object();
  for (const auto& [key, entry] : state.sessions.carry) {
    w.key(key);
    w.begin_array();
    w.text(entry.span_id);
    w.integer(entry.ended_at);
    w.end_array();
  }
  w.end_object();
  w.end_object();

  w.key("prefs");
  write(w, state.prefs);
  w.key("connection");
  write_or_null(w, state.connection);
  w.key("pairing");
  write_or_null(w, state.pairing);
  w.key("settings");
  write_or_null(w, state.settings);
  w.key("sync");
  write(w, state.sync);
  w.end_object();
}

Ordered to_json(const Prefs& prefs) { return json::value_of(prefs); }
Ordered to_json(const Connection& connection) { return json::value_of(connection); }
Ordered to_json(const Pairing& pairing, bool with_poll_secret) {
  std::string out;
  json::Writer w(out);
  write(w, pairing, with_poll_secret);
  return Ordered::parse(out);
}
Ordered to_json(const TrackerSettings& settings) { return json::value_of(settings); }
Ordered to_json(const SyncStatus& sync) { return json::value_of(sync); }

TrackerSettings tracker_settings_from_json(const Ordered& value) {
  json::as_object(value, "settings");
  TrackerSettings settings;
  settings.privateDomains = texts_from_json(json::required(value, "privateDomains"), "privateDomains");
  settings.flushIntervalSeconds =
      json::as_u64(json::required(value, "flushIntervalSeconds"), "flushIntervalSeconds");
  settings.idleTimeoutSeconds =
      json::as_u64(json::required(value, "idleTimeoutSeconds"), "idleTimeoutSeconds");
  if (const Ordered* gap = json::optional(value, "sessionGapSeconds")) {
    settings.sessionGapSeconds = json::as_u64(*gap, "sessionGapSeconds");
  }
  return settings;
}

Device device_from_json(const Ordered& value) {
  json::as_object(value, "device");
  Device device;
  device.id = json::required_text(value, "id");
  device.kind = json::required_text(value, "kind");
  device.name = json::required_text(value, "name");
  device.createdAt = json::required_text(value, "createdAt");
  return device;
}

State state_from_json(const Ordered& value) {
  json::as_object(value, "state");
  State state;
  if (const Ordered* v = present_object(value, "tracker")) state.tracker = tracker_from_json(*v);
  if (const Ordered* v = present_object(value, "sessions")) state.sessions = sessions_from_json(*v);
  if (const Ordered* v = present_object(value, "prefs")) state.prefs = prefs_from_json(*v);
  if (const Ordered* v = json::optional(value, "connection")) {
    state.connection = connection_from_json(*v);
  }
  if (const Ordered* v = json::optional(value, "pairing")) state.pairing = pairing_from_json(*v);
  if (const Ordered* v = json::optional(value, "settings")) {
    state.settings = tracker_settings_from_json(*v);
  }
  if (const Ordered* v = present_object(value, "sync")) state.sync = sync_from_json(*v);
  return state;
}

std::string write_state(const State& state) { return json::write_text(state); }

std::expected<State, std::string> read_state(std::string_view text) {
  // A carry key given twice keeps its later value; everywhere else a repeat is an error.
  auto value = json::parse_strict(text, {"/sessions/carry"});
  if (!value) return std::unexpected(value.error());
  return json::read_guarded([&] { return state_from_json(*value); });
}

std::int64_t seconds_to_ms(std::uint64_t seconds) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  if (seconds > static_cast<std::uint64_t>(max / 1000)) return max;
  return static_cast<std::int64_t>(seconds) * 1000;
}

}  // namespace engine

namespace engine {

bool open_continues_split(const TrackerState& tracker) {
  return tracker.open && tracker.split && tracker.split->openId == tracker.open->id;
}

std::int64_t seen_before_open(const TrackerState& tracker) {
  return open_continues_split(tracker) ? tracker.split->seenMs : 0;
}

bool open_span_visible(const TrackerState& tracker) {
  return tracker.open &&
         tracker.open->endedAt - tracker.open->startedAt + seen_before_open(tracker) >= kMinimumSpanMs;
}

std::optional<Span> visible_open_span(const TrackerState& tracker) {
  if (open_span_visible(tracker)) return tracker.open;
  return std::nullopt;
}

}  // namespace engine
