// Grouping spans into sessions, the unit of upload.
//
// A session holds the spans of one subject that follow each other within the session gap. When
// a session closes, the carry remembers where it ended for its key, so a span that goes on
// after its session closed is never counted twice. All of it runs under the engine lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/state.h"

namespace sessions {

inline constexpr std::int64_t kLengthCapMs = 43'140'000;  // 11 h 59 min
inline constexpr std::size_t kMaxSessionSpans = 2000;
inline constexpr std::int64_t kDefaultGapMs = 600'000;

// The session gap of the account's settings, else the default.
std::int64_t session_gap_ms(const std::optional<engine::TrackerSettings>& settings);

// Adds (or updates) a span in the open sessions; returns the sessions it changed, in order.
std::vector<engine::Session> add_span(engine::Sessions& sessions, const engine::Span& span,
                                      std::int64_t gap);

// Removes the open session at `index`, records its carry and returns it.
engine::Session close_session(engine::Sessions& sessions, std::size_t index);

void update_session(engine::Session& session, const engine::Span& span);
void merge_context(engine::AppContext& target, const engine::AppContext& newer);
engine::SessionSpan session_span_from(const engine::Span& span, std::int64_t start);

// A random version-4 UUID, lower-case hyphenated.
std::string new_id();

// Closes and returns the open sessions whose key has been silent for longer than the gap, or
// whose last span ended more than 2 s after `now` (the wall clock went back past it), and that
// the open span (visible or not) does not continue.
std::vector<engine::Session> take_finished(engine::Sessions& sessions, std::int64_t now,
                                           std::int64_t gap,
                                           const std::optional<engine::Span>& open_span);

struct Built {
  engine::Sessions sessions;
  std::vector<engine::Session> touched;
};
// Folds a list of spans, in order of start and end, into fresh sessions.
Built build_sessions(std::vector<engine::Span> spans, std::int64_t gap);

// Prints one line and ends the process: a broken invariant is never repaired.
[[noreturn]] void fatal(const char* what);

}  // namespace sessions
