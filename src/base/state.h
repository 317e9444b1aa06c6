// The persisted engine state: the whole of state.json.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/records.h"

namespace engine {

// A turn on one subject that moments without sight of the front window split into several
// spans. Each part covers only the time it was seen; together they count towards the minimum.
struct SplitTurn {
  std::string subject;
  std::int64_t seenMs = 0;  // seen by the turn's closed parts
  // When its last part was closed (sight given up): it may go on within the resume window.
  std::int64_t lostAt = 0;
  // Closed parts not stored yet, as the turn is still under the minimum.
  std::vector<Span> held;
  // The open span, once it continues the turn; none while the turn waits to be continued.
  std::optional<std::string> openId;
  bool operator==(const SplitTurn&) const = default;
};

struct TrackerState {
  std::optional<Span> open;
  std::optional<Span> recent;
  std::optional<SplitTurn> split;
  bool operator==(const TrackerState&) const = default;
};

// The last span of a key already put into a closed session, with that span's end.
struct CarryEntry {
  std::string span_id;
  std::int64_t ended_at = 0;
  bool operator==(const CarryEntry&) const = default;
};

struct Sessions {
  std::vector<Session> open;
  std::map<std::string, CarryEntry> carry;  // ordered by key, byte order
  bool operator==(const Sessions&) const = default;
};

struct Prefs {
  bool paused = false;
  std::vector<std::string> privateApps;
  bool launchAtLogin = true;
  bool beta = false;
  bool agentContext = true;
  bool operator==(const Prefs&) const = default;
};

struct Device {
  std::string id;
  std::string kind;
  std::string name;
  std::string createdAt;
  bool operator==(const Device&) const = default;
};

struct Connection {
  std::string baseUrl;
  Device device;
  std::string userName;
  bool operator==(const Connection&) const = default;
};

struct Pairing {
  std::string pairingId;
  std::string pollSecret;  // memory only: never written to state.json
  std::string userCode;
  std::string verificationUrl;
  std::string expiresAt;
  std::uint64_t intervalSeconds = 1;
  std::optional<std::string> error;
  bool operator==(const Pairing&) const = default;
};

struct TrackerSettings {
  std::vector<std::string> privateDomains;
  std::uint64_t flushIntervalSeconds = 0;
  std::uint64_t idleTimeoutSeconds = 0;
  std::optional<std::uint64_t> sessionGapSeconds;
  bool operator==(const TrackerSettings&) const = default;
};

struct SyncStatus {
  std::optional<std::int64_t> lastOkAt;
  std::optional<std::string> lastError;
  std::optional<std::int64_t> lastErrorAt;
  bool operator==(const SyncStatus&) const = default;
};

struct State {
  TrackerState tracker;
  Sessions sessions;
  Prefs prefs;
  std::optional<Connection> connection;
  std::optional<Pairing> pairing;
  std::optional<TrackerSettings> settings;
  SyncStatus sync;
  bool operator==(const State&) const = default;
};

// The JSON forms, appended by the one writer; as values for the snapshot.
void write(json::Writer& w, const Prefs& prefs);
void write(json::Writer& w, const Device& device);
void write(json::Writer& w, const Connection& connection);
void write(json::Writer& w, const Pairing& pairing);  // never with the poll secret
// `with_poll_secret` writes "pollSecret" second, as the snapshot does; state.json never does.
void write(json::Writer& w, const Pairing& pairing, bool with_poll_secret);
void write(json::Writer& w, const TrackerSettings& settings);
void write(json::Writer& w, const SyncStatus& sync);
void write(json::Writer& w, const State& state);
json::Ordered to_json(const Prefs& prefs);
json::Ordered to_json(const Connection& connection);
json::Ordered to_json(const Pairing& pairing, bool with_poll_secret = false);
json::Ordered to_json(const TrackerSettings& settings);
json::Ordered to_json(const SyncStatus& sync);

// Readers of the member forms (throw json::ReadError); the account reply uses the first two.
TrackerSettings tracker_settings_from_json(const json::Ordered& value);
Device device_from_json(const json::Ordered& value);
State state_from_json(const json::Ordered& value);

std::string write_state(const State& state);
std::expected<State, std::string> read_state(std::string_view text);

// Seconds from the server as milliseconds, saturating instead of overflowing.
std::int64_t seconds_to_ms(std::uint64_t seconds);

}  // namespace engine

namespace engine {

// A span counts once it has lasted this long.
inline constexpr std::int64_t kMinimumSpanMs = 20'000;

// Whether the open span goes on with the tracker's split turn.
bool open_continues_split(const TrackerState& tracker);

// What the open span's turn saw before it: the closed parts of the split turn it continues.
std::int64_t seen_before_open(const TrackerState& tracker);

// Whether the open span, with the earlier parts of its turn, has lasted at least the minimum.
bool open_span_visible(const TrackerState& tracker);

// A copy of the open span when it is visible, else none.
std::optional<Span> visible_open_span(const TrackerState& tracker);

}  // namespace engine
