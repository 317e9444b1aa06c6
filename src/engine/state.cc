#include "engine/state.h"

#include <limits>

namespace engine {
namespace {

using json::Ordered;

Ordered texts_to_json(const std::vector<std::string>& texts) {
  Ordered out = Ordered::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

std::vector<std::string> texts_from_json(const Ordered& value, std::string_view what) {
  json::as_array(value, what);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& entry : value) out.push_back(json::as_text(entry, what));
  return out;
}

std::string required_text(const Ordered& object, std::string_view name) {
  return json::as_text(json::required(object, name), name);
}

// Members that must be objects when present: null there makes the file unreadable.
const Ordered* present_object(const Ordered& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return nullptr;
  return &json::as_object(*it, name);
}

TrackerState tracker_from_json(const Ordered& value) {
  TrackerState tracker;
  if (const Ordered* open = json::optional(value, "open")) tracker.open = span_from_json(*open);
  if (const Ordered* recent = json::optional(value, "recent")) {
    tracker.recent = span_from_json(*recent);
  }
  return tracker;
}

Sessions sessions_from_json(const Ordered& value) {
  Sessions sessions;
  if (const Ordered* open = json::optional(value, "open")) {
    sessions.open = session_list_from_json(*open);
  }
  if (const Ordered* carry = json::optional(value, "carry")) {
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
  connection.baseUrl = required_text(value, "baseUrl");
  connection.device = device_from_json(json::required(value, "device"));
  connection.userName = required_text(value, "userName");
  return connection;
}

Pairing pairing_from_json(const Ordered& value) {
  json::as_object(value, "pairing");
  Pairing pairing;
  pairing.pairingId = required_text(value, "pairingId");
  if (const Ordered* secret = json::optional(value, "pollSecret")) {
    pairing.pollSecret = json::as_text(*secret, "pollSecret");
  }
  pairing.userCode = required_text(value, "userCode");
  pairing.verificationUrl = required_text(value, "verificationUrl");
  pairing.expiresAt = required_text(value, "expiresAt");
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

Ordered to_json(const Prefs& prefs) {
  Ordered out = Ordered::object();
  out["paused"] = prefs.paused;
  out["privateApps"] = texts_to_json(prefs.privateApps);
  out["launchAtLogin"] = prefs.launchAtLogin;
  out["beta"] = prefs.beta;
  out["agentContext"] = prefs.agentContext;
  return out;
}

Ordered to_json(const Device& device) {
  Ordered out = Ordered::object();
  out["id"] = device.id;
  out["kind"] = device.kind;
  out["name"] = device.name;
  out["createdAt"] = device.createdAt;
  return out;
}

Ordered to_json(const Connection& connection) {
  Ordered out = Ordered::object();
  out["baseUrl"] = connection.baseUrl;
  out["device"] = to_json(connection.device);
  out["userName"] = connection.userName;
  return out;
}

Ordered to_json(const Pairing& pairing, bool with_poll_secret) {
  Ordered out = Ordered::object();
  out["pairingId"] = pairing.pairingId;
  if (with_poll_secret) out["pollSecret"] = pairing.pollSecret;
  out["userCode"] = pairing.userCode;
  out["verificationUrl"] = pairing.verificationUrl;
  out["expiresAt"] = pairing.expiresAt;
  out["intervalSeconds"] = pairing.intervalSeconds;
  if (pairing.error) out["error"] = *pairing.error;
  return out;
}

Ordered to_json(const TrackerSettings& settings) {
  Ordered out = Ordered::object();
  out["privateDomains"] = texts_to_json(settings.privateDomains);
  out["flushIntervalSeconds"] = settings.flushIntervalSeconds;
  out["idleTimeoutSeconds"] = settings.idleTimeoutSeconds;
  if (settings.sessionGapSeconds) out["sessionGapSeconds"] = *settings.sessionGapSeconds;
  return out;
}

Ordered to_json(const SyncStatus& sync) {
  Ordered out = Ordered::object();
  if (sync.lastOkAt) out["lastOkAt"] = *sync.lastOkAt;
  if (sync.lastError) out["lastError"] = *sync.lastError;
  if (sync.lastErrorAt) out["lastErrorAt"] = *sync.lastErrorAt;
  return out;
}

Ordered to_json(const State& state) {
  Ordered out = Ordered::object();
  Ordered tracker = Ordered::object();
  tracker["open"] = to_json(state.tracker.open);
  tracker["recent"] = to_json(state.tracker.recent);
  out["tracker"] = std::move(tracker);

  Ordered sessions = Ordered::object();
  sessions["open"] = to_json(state.sessions.open);
  Ordered carry = Ordered::object();
  for (const auto& [key, entry] : state.sessions.carry) {
    carry[key] = Ordered::array({entry.span_id, entry.ended_at});
  }
  sessions["carry"] = std::move(carry);
  out["sessions"] = std::move(sessions);

  out["prefs"] = to_json(state.prefs);
  out["connection"] = state.connection ? to_json(*state.connection) : Ordered(nullptr);
  out["pairing"] = state.pairing ? to_json(*state.pairing) : Ordered(nullptr);
  out["settings"] = state.settings ? to_json(*state.settings) : Ordered(nullptr);
  out["sync"] = to_json(state.sync);
  return out;
}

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
  device.id = required_text(value, "id");
  device.kind = required_text(value, "kind");
  device.name = required_text(value, "name");
  device.createdAt = required_text(value, "createdAt");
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

std::string write_state(const State& state) { return json::write(to_json(state)); }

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

std::optional<Span> visible_open_span(const TrackerState& tracker) {
  if (tracker.open && tracker.open->endedAt - tracker.open->startedAt >= kMinimumSpanMs) {
    return tracker.open;
  }
  return std::nullopt;
}

}  // namespace engine
