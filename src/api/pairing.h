// Device pairing: ask the service for a pairing, open its page, poll its exchange until the
// user approves, refuses or the code expires; on approval keep the token, fetch the account,
// store the connection and queue the last seven days of activity for upload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/link.h"
#include "base/state.h"

namespace api {

inline constexpr const char* kCodeExpired = "The code expired. Start again.";
inline constexpr const char* kConnectionDenied = "The connection was denied.";

// The Connect action. A live pending pairing only has its page opened again; otherwise POST
// "/pairings", store the new pending pairing, save, publish and open its page. A failed request
// puts "Could not reach kelvo: " and the message into the sync status.
void connect(Link& link);

// The cancel-pairing action: drops the stored pairing (pending or failed) and publishes. The
// file is written by the next save.
void cancel_pairing(engine::Shared& engine, std::int64_t now);

// One exchange poll of the stored pairing, with the approval when the service approves it. The
// network loop runs it when a poll is due.
void poll_pairing(Link& link);

// Marks the polled pairing failed with `message`, but only while the stored pairing is still the
// one that was polled (same pairing id); a cancelled or replaced pairing is left alone.
void fail_pairing(Link& link, const std::string& message, const engine::Pairing& polled);

// A pairing is live while it has no error and its expiry, when readable as RFC 3339, is at or
// after `now`. An unreadable expiry never expires locally.
bool pairing_is_live(const engine::Pairing& pairing, std::int64_t now);

// An RFC 3339 date-time ("T", "t" or a blank between date and time; optional fraction; "Z",
// "z" or a numeric offset) as Unix milliseconds (the fraction truncated), or none.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace api
