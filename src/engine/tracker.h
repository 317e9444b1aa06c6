// The span tracker: turns the observer's readings into spans, closes them on change, idle time
// and the length cap, and commits closed spans to their day, the sessions and the outbox.
// Every function runs with the engine lock held; `now` is passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/observation.h"
#include "base/records.h"
#include "engine/shared.h"

namespace engine {

struct SpanLimits {
  std::int64_t idle_ms = 300'000;
  std::int64_t grace_ms = 30'000;
  std::int64_t minimum_ms = kMinimumSpanMs;
  std::int64_t resume_ms = 120'000;
};

inline constexpr std::int64_t kSpanCapMs = 43'140'000;  // 11 h 59 min
inline constexpr std::int64_t kFlushDelayMs = 5'000;

SpanLimits span_limits(const std::optional<TrackerSettings>& settings);

// Applies one reading of an active user (never while paused).
void apply_observation(Inner& inner, Observation observation, std::int64_t now);

// Closes the open span, commits it when kept, saves and marks the snapshot changed.
void close_span(Inner& inner, bool force, std::int64_t now);

// Ends the open span at `unseen_since`, the first cycle that could not see what the user does (no
// front application, or idle time unknown), as a span ends at the first sight of the next one.
// Its turn stays open to be continued within the resume window, in a new span, so that time
// nobody saw is never counted and time seen is never dropped for being split: the parts count
// together towards the minimum, and are stored once they reach it. Without an open span, the
// recent one can be continued the same way only.
void close_span_unseen(Inner& inner, std::int64_t unseen_since, std::int64_t now);

// Takes the open span out of the tracker; returns what is to be stored: nothing when the span's
// turn is too short to keep, else the turn's parts not stored yet and then the span.
std::vector<Span> close_tracker_span(TrackerState& tracker, std::int64_t now, bool force,
                                     const SpanLimits& limits);

// Forgets every span that closed before now, as the history they were stored in was deleted:
// the recent span and a split turn's parts, so that no resume or later store brings one back.
// The open span goes on, alone: it no longer continues a split turn and counts towards the
// minimum by itself. Marks state.json for rewriting.
void forget_closed_spans(Inner& inner);

// Stores a closed span in its day, merges it into the sessions, requests an upload and saves.
void commit_span(Inner& inner, Span span, std::int64_t now);

// Closes the sessions whose key has gone quiet and queues them.
void close_finished_sessions(Inner& inner, std::int64_t now);

// The one way into the outbox: changed sessions are queued while connected, dropped otherwise.
void queue_sessions(Inner& inner, std::vector<Session> changed);

// Replaces sessions in the outbox by id (moving them to the end), keeping the newest 5,000.
// When every session put in is a copy of a session open in the state, the outbox is only
// marked as lagging (store::Store::outbox_behind); otherwise outbox.json is marked for writing
// and the sessions are noted as unwritten, so that state.json waits for it (store::Store::save).
void upsert_outbox(store::Store& store, std::vector<Session> sessions);

// At start, while connected: puts into the outbox the open sessions of the state that it holds
// in an older form or not at all, as the last run's outbox held them when its file lagged.
void catch_up_outbox(Inner& inner);

}  // namespace engine
