// The activity upload: the outbox's sessions in their wire form, cut into requests by count and
// size, sent with POST "/activity"; what the service took leaves the outbox, what it must see
// again stays, and the outcome goes into the sync status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/link.h"
#include "base/records.h"

namespace api {

inline constexpr std::size_t kPushBudgetBytes = 800'000;
inline constexpr std::size_t kPushLimitSessions = 200;
inline constexpr int kPushMaxPasses = 30;
inline constexpr std::size_t kPushMinHalvingBudget = 32'000;
inline constexpr std::int64_t kUploadUnknownSettingsMs = 60'000;
inline constexpr std::uint64_t kUploadMinIntervalSeconds = 30;
// Stands in for the host of a private page (a name in the reserved top-level domain).
inline constexpr const char* kPrivateHost = "private.invalid";
inline constexpr const char* kClockAheadMessage =
    "The clock on this computer is ahead. kelvo takes the newest sessions once it catches up.";

struct ActivitySpan {
  std::string startedAt;
  std::string endedAt;
  std::optional<std::string> title;
  bool operator==(const ActivitySpan&) const = default;
};

struct ActivityCode {
  std::optional<std::string> repo;
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  bool operator==(const ActivityCode&) const = default;
};

struct ActivityDesktop {
  std::string bundleId;
  std::optional<std::string> category;
  std::optional<std::string> project;
  std::optional<std::string> path;
  bool operator==(const ActivityDesktop&) const = default;
};

struct ActivitySession {
  std::string id;
  std::string kind;
  std::string app;
  std::optional<std::string> label;
  std::optional<engine::WebContext> web;
  std::optional<ActivityCode> code;
  ActivityDesktop desktop;
  std::vector<ActivitySpan> spans;
  bool operator==(const ActivitySession&) const = default;
};

// The wire form of an outbox session: texts cut to their limits, private sessions stripped of
// labels, titles, code details and page addresses (a private page keeps only "https://", its
// host and "/").
ActivitySession to_activity_session(const engine::Session& session);

// Append the compact JSON of a record (members in byte order of their names, absent members
// left out) to `out` and return the number of bytes written. The request body is made of
// exactly these texts, so a size measured here is the size sent.
std::size_t write_activity_session(const ActivitySession& session, std::string& out);
std::size_t write_activity_span(const ActivitySpan& span, std::string& out);

// The body {"sessions":[...]} around written sessions.
std::string push_body(const std::vector<std::string>& written_sessions);

// One pass: the request bodies (one batch, or the parts of an oversized first session) and
// copies of the outbox sessions taken into them.
struct Pass {
  std::vector<std::string> bodies;
  std::vector<engine::Session> taken;
};
Pass build_pass(const std::vector<engine::Session>& outbox, std::size_t budget, std::size_t limit);

// The locked start of a pass: builds it from the outbox and moves the upload timers (publishing
// a pending change). None while the device is not connected.
struct PassStart {
  Pass pass;
  std::size_t outbox_size = 0;
};
std::optional<PassStart> start_pass(Link& link, std::size_t budget, std::size_t limit);

struct PushResult {
  std::vector<engine::Session> taken;
  std::set<std::string> in_future_ids;
  std::set<std::string> other_rejected_ids;
  std::optional<std::string> skip_message;
};

// Removes what a fully answered pass delivered, records the outcome, saves and publishes.
void apply_push_result(Link& link, const PushResult& result);

// Keeps the outbox sessions whose id was not rejected and that equal no sent session in every
// field (a session changed while it was being sent stays, to be sent again).
void remove_sent_sessions(std::vector<engine::Session>& outbox,
                          const std::set<std::string>& other_rejected_ids,
                          const std::vector<engine::Session>& sent);
bool contains_equal_session(const engine::Session& session,
                            const std::vector<engine::Session>& list);

// Uploads the outbox in passes (at most 30) while the device is connected. Nothing is sent,
// and no timer moves, while it is not.
void push_activity(Link& link);

}  // namespace api
