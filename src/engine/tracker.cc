#include "engine/tracker.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "sessions/sessions.h"
#include "store/days.h"

namespace engine {
namespace {

struct Prepared {
  Observation obs;
  bool is_private = false;
};

Prepared prepare(const Prefs& prefs, Observation obs) {
  Prepared p;
  p.is_private = std::find(prefs.privateApps.begin(), prefs.privateApps.end(), obs.bundleId) !=
                 prefs.privateApps.end();
  if (p.is_private && (obs.kind == ActivityKind::Web || obs.kind == ActivityKind::Code)) {
    AppContext context;
    if (obs.kind == ActivityKind::Code) context.category = obs.context.category;
    obs.key = obs.bundleId;
    obs.context = std::move(context);
    obs.kind = ActivityKind::App;
  }
  if (p.is_private) obs.title.reset();
  p.obs = std::move(obs);
  return p;
}

void extend_span(Span& span, const Prepared& p, std::int64_t now) {
  span.endedAt = now;
  if (p.is_private) {
    span.title.reset();
  } else if (p.obs.title) {
    span.title = p.obs.title;
  }
  sessions::merge_context(span.context, p.obs.context);
  span.is_private = p.is_private;
}

Span new_span(const Prepared& p, std::int64_t now) {
  Span span;
  span.id = sessions::new_id();
  span.subject = p.obs.key;
  span.kind = p.obs.kind;
  span.app = p.obs.app;
  span.bundleId = p.obs.bundleId;
  span.title = p.obs.title;
  span.context = p.obs.context;
  span.browser = p.obs.browser;
  span.is_private = p.is_private;
  span.startedAt = now;
  span.endedAt = now;
  return span;
}

std::int64_t length(const Span& span) { return span.endedAt - span.startedAt; }

// A turn whose last part, `last`, has closed: it waits to be continued.
SplitTurn waiting_turn(const Span& last) {
  return SplitTurn{last.subject, length(last), last.endedAt, {}, std::nullopt};
}

// The turn that waits to be continued, when there is one.
SplitTurn* waiting_split(TrackerState& tracker) {
  return tracker.split && !tracker.split->openId ? &*tracker.split : nullptr;
}

// The open span goes on with `split`'s turn; `split` becomes the tracker's.
void continue_split(TrackerState& tracker, SplitTurn split, const Prepared& p, std::int64_t now) {
  tracker.open = new_span(p, now);
  split.openId = tracker.open->id;
  tracker.split = std::move(split);
}

// A carry entry is read only when its span is added to the sessions again, and only the open
// span and the recent one (which may be resumed) can be: every other span is closed for good and
// new spans get new ids. Entries of the others are dropped, so that state.json, written every
// 15 s, does not grow with every subject ever seen.
void drop_settled_carry(State& state) {
  const auto& tracker = state.tracker;
  std::erase_if(state.sessions.carry, [&](const auto& entry) {
    const std::string& id = entry.second.span_id;
    return !(tracker.open && tracker.open->id == id) && !(tracker.recent && tracker.recent->id == id);
  });
}

void add_to_sessions(Inner& inner, const Span& span) {
  State& state = inner.store.state;
  auto changed = sessions::add_span(state.sessions, span, sessions::session_gap_ms(state.settings));
  queue_sessions(inner, std::move(changed));
}

// commit_span without the save, for callers that store several spans and save once.
void store_span(Inner& inner, const Span& span, std::int64_t now) {
  inner.store.put_span(span);
  add_to_sessions(inner, span);
  if (inner.connected() && !inner.flush_at) inner.flush_at = now + kFlushDelayMs;
}

}  // namespace

SpanLimits span_limits(const std::optional<TrackerSettings>& settings) {
  SpanLimits limits;
  if (settings) limits.idle_ms = seconds_to_ms(settings->idleTimeoutSeconds);
  return limits;
}

std::vector<Span> close_tracker_span(TrackerState& tracker, std::int64_t now, bool force,
                                     const SpanLimits& limits) {
  const bool continues_split = open_continues_split(tracker);
  const std::int64_t seen_before = seen_before_open(tracker);
  std::optional<Span> span = std::move(tracker.open);
  tracker.open.reset();
  if (!span) {
    if (force) {
      tracker.recent.reset();
      tracker.split.reset();
    }
    return {};
  }
  const std::int64_t last = span->endedAt;
  const std::int64_t away = std::max<std::int64_t>(0, now - last);
  std::int64_t end = (force || away > limits.idle_ms) ? last + std::min(limits.grace_ms, away) : now;
  // A clock that went back never ends a span before it was last seen.
  end = std::max(end, last);
  end = std::min(end, span->startedAt + kSpanCapMs);
  std::vector<Span> kept;
  if (end - span->startedAt + seen_before >= limits.minimum_ms) {
    if (continues_split) kept = std::move(tracker.split->held);
    span->endedAt = end;
    kept.push_back(std::move(*span));
  }
  // The turn ends with its last part; a turn that waits is given up once another span is kept.
  if (force || continues_split || !kept.empty()) tracker.split.reset();
  if (force) {
    tracker.recent.reset();
  } else if (!kept.empty()) {
    tracker.recent = kept.back();
  }
  return kept;
}

void apply_observation(Inner& inner, Observation observation, std::int64_t now) {
  State& state = inner.store.state;
  TrackerState& tracker = state.tracker;
  const Prepared p = prepare(state.prefs, std::move(observation));
  const SpanLimits limits = span_limits(state.settings);

  const std::optional<std::string> open_id_before =
      tracker.open ? std::optional<std::string>(tracker.open->id) : std::nullopt;
  const bool visible_before = open_span_visible(tracker);
  std::vector<Span> to_commit;
  bool resumed = false;
  bool extended_open = false;

  if (tracker.open) {
    Span& open = *tracker.open;
    if (now < open.endedAt) {
      // The clock went back: the open span is kept as it stands when visible, and nothing
      // before now is resumed.
      to_commit = close_tracker_span(tracker, now, /*force=*/false, limits);
      tracker.recent.reset();
      tracker.split.reset();
      tracker.open = new_span(p, now);
    } else if (open.subject == p.obs.key && now - open.endedAt <= limits.idle_ms &&
               now - open.startedAt <= kSpanCapMs) {
      extend_span(open, p, now);
      extended_open = true;
    } else {
      to_commit = close_tracker_span(tracker, now, /*force=*/false, limits);
      if (!to_commit.empty()) tracker.open = new_span(p, now);
    }
  }

  if (!tracker.open && !extended_open) {
    const auto within_resume = [&](std::int64_t since) {
      return now - since >= 0 && now - since <= limits.resume_ms;
    };
    SplitTurn* waiting = waiting_split(tracker);
    auto& recent = tracker.recent;
    if (waiting && waiting->subject == p.obs.key && within_resume(waiting->lostAt)) {
      // Seen again after a moment without sight: the turn goes on in a span of its own, so the
      // time nobody saw is not counted.
      if (recent && recent->subject == p.obs.key) recent.reset();
      continue_split(tracker, std::move(*waiting), p, now);
      resumed = true;
    } else if (recent && recent->subject == p.obs.key && within_resume(recent->endedAt) &&
               now - recent->startedAt <= kSpanCapMs) {
      Span span = std::move(*recent);
      recent.reset();
      if (waiting) {
        // A moment without sight came after it: it goes on as a split turn, not over that time.
        continue_split(tracker, waiting_turn(span), p, now);
      } else {
        extend_span(span, p, now);
        tracker.open = std::move(span);
      }
      resumed = true;
    } else {
      // A turn left waiting too long was too short to keep.
      if (waiting && !within_resume(waiting->lostAt)) tracker.split.reset();
      tracker.open = new_span(p, now);
    }
  }

  // A split turn that reaches the minimum stores its earlier parts, before the open span joins
  // the sessions.
  if (open_continues_split(tracker) && !tracker.split->held.empty() && open_span_visible(tracker)) {
    auto held = std::exchange(tracker.split->held, {});
    to_commit.insert(to_commit.end(), held.begin(), held.end());
  }

  const bool committed = !to_commit.empty();
  for (const Span& span : to_commit) store_span(inner, span, now);
  if (committed) inner.store.save();

  inner.store.dirty = true;

  const bool visible_now = open_span_visible(tracker);
  // Once another span counts (a visible span is kept however it closes), a turn left waiting can
  // no longer be continued.
  if (visible_now && tracker.split && !open_continues_split(tracker)) tracker.split.reset();
  if (visible_now) add_to_sessions(inner, *tracker.open);
  drop_settled_carry(state);

  const std::optional<std::string> open_id_after =
      tracker.open ? std::optional<std::string>(tracker.open->id) : std::nullopt;
  const bool quiet = !committed && !resumed && open_id_after == open_id_before &&
                     visible_now == visible_before;
  if (!quiet) inner.changed = true;
}

namespace {

// Stores what a close returned, saves and marks the snapshot changed.
void finish_close(Inner& inner, const std::vector<Span>& closed, std::int64_t now) {
  State& state = inner.store.state;
  inner.store.dirty = true;
  for (const Span& span : closed) store_span(inner, span, now);
  drop_settled_carry(state);
  inner.store.save();
  inner.changed = true;
}

}  // namespace

void close_span(Inner& inner, bool force, std::int64_t now) {
  State& state = inner.store.state;
  finish_close(inner, close_tracker_span(state.tracker, now, force, span_limits(state.settings)), now);
}

void close_span_unseen(Inner& inner, std::int64_t unseen_since, std::int64_t now) {
  TrackerState& tracker = inner.store.state.tracker;
  if (!tracker.open) {
    // The span closed last may still be resumed, but not over this stretch.
    if (tracker.recent && !tracker.split) {
      tracker.split = waiting_turn(*tracker.recent);
      inner.store.dirty = true;
    }
    return;
  }
  SplitTurn split;
  if (open_continues_split(tracker)) {
    split = std::move(*tracker.split);
  } else {
    split.subject = tracker.open->subject;
  }
  Span span = std::move(*tracker.open);
  tracker.open.reset();
  // Nothing after the first cycle without sight is counted (nor before the last sighting, should
  // the clock have gone back).
  span.endedAt = std::max(span.endedAt, std::min(unseen_since, span.startedAt + kSpanCapMs));
  split.openId.reset();
  split.seenMs += length(span);
  split.lostAt = now;
  std::vector<Span> kept;
  if (split.seenMs >= span_limits(inner.store.state.settings).minimum_ms) {
    kept = std::exchange(split.held, {});
    kept.push_back(span);
    tracker.recent = std::move(span);
  } else if (length(span) > 0) {
    split.held.push_back(std::move(span));
  }
  tracker.split = std::move(split);
  finish_close(inner, kept, now);
}

void forget_closed_spans(Inner& inner) {
  TrackerState& tracker = inner.store.state.tracker;
  tracker.recent.reset();
  tracker.split.reset();
  inner.store.dirty = true;
}

void commit_span(Inner& inner, Span span, std::int64_t now) {
  store_span(inner, span, now);
  inner.store.save();
}

void close_finished_sessions(Inner& inner, std::int64_t now) {
  State& state = inner.store.state;
  auto finished = sessions::take_finished(state.sessions, now,
                                          sessions::session_gap_ms(state.settings),
                                          state.tracker.open);
  if (finished.empty()) return;
  drop_settled_carry(state);
  inner.store.dirty = true;
  queue_sessions(inner, std::move(finished));
}

void queue_sessions(Inner& inner, std::vector<Session> changed) {
  if (changed.empty()) return;
  inner.store.dirty = true;
  if (!inner.connected()) return;
  upsert_outbox(inner.store, std::move(changed));
}

namespace {

bool is_open_in_state(const store::Store& store, const Session& session) {
  const auto& open = store.state.sessions.open;
  return std::any_of(open.begin(), open.end(), [&](const Session& s) { return s == session; });
}

// Whether `a` is an earlier form of the same growing session than `b`: fewer spans, or as
// many with an earlier end.
bool is_earlier_form(const Session& a, const Session& b) {
  if (a.spans.size() != b.spans.size()) return a.spans.size() < b.spans.size();
  return !a.spans.empty() && a.spans.back().endedAt < b.spans.back().endedAt;
}

}  // namespace

void upsert_outbox(store::Store& store, std::vector<Session> sessions) {
  if (sessions.empty()) return;
  // A session still open is saved in state.json with every change, and catch_up_outbox takes
  // it from there after a restart: a full outbox (megabytes) is not rewritten every 15 s for
  // the growing session at its end. Anything else (a closed session, whose last form is only
  // here) has to reach outbox.json at the next save.
  const bool all_open = std::all_of(sessions.begin(), sessions.end(),
                                    [&](const Session& s) { return is_open_in_state(store, s); });
  bool& mark = all_open ? store.outbox_behind : store.outbox_dirty;
  if (!all_open) {
    for (const auto& s : sessions) store.unwritten_sessions.insert(s.id);
  }
  // The common case, a growing session that is already the newest entry: replacing it in place
  // is what removing and appending it would give, without a pass over the outbox.
  if (sessions.size() == 1 && !store.outbox.empty() && store.outbox.back().id == sessions[0].id) {
    store.outbox.back() = std::move(sessions[0]);
    mark = true;
    return;
  }
  std::unordered_set<std::string> ids;
  for (const auto& s : sessions) ids.insert(s.id);
  std::erase_if(store.outbox, [&](const Session& s) { return ids.contains(s.id); });
  for (auto& s : sessions) store.outbox.push_back(std::move(s));
  if (store.outbox.size() > store::kOutboxLimit) {
    store.outbox.erase(store.outbox.begin(),
                       store.outbox.begin() +
                           static_cast<std::ptrdiff_t>(store.outbox.size() - store::kOutboxLimit));
  }
  mark = true;
}

void catch_up_outbox(Inner& inner) {
  if (!inner.connected()) return;
  auto& store = inner.store;
  std::vector<Session> newer;
  for (const auto& open : store.state.sessions.open) {
    auto held = std::find_if(store.outbox.begin(), store.outbox.end(),
                             [&](const Session& s) { return s.id == open.id; });
    if (held == store.outbox.end() || (*held != open && !is_earlier_form(open, *held))) {
      newer.push_back(open);
    }
  }
  upsert_outbox(store, std::move(newer));
}

}  // namespace engine
