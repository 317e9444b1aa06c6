#include "sessions/sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sessions {
namespace {

// A last span ending this far after the wall clock's time means the clock went back.
constexpr std::int64_t kClockWentBackMs = 2'000;

const engine::SessionSpan& last_span(const engine::Session& session) {
  if (session.spans.empty()) fatal("a session has spans");
  return session.spans.back();
}

}  // namespace

void fatal(const char* what) {
  std::fprintf(stderr, "kelvo: fatal: %s\n", what);
  std::abort();
}

std::int64_t session_gap_ms(const std::optional<engine::TrackerSettings>& settings) {
  if (settings && settings->sessionGapSeconds) {
    return engine::seconds_to_ms(*settings->sessionGapSeconds);
  }
  return kDefaultGapMs;
}

std::string new_id() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

void merge_context(engine::AppContext& target, const engine::AppContext& newer) {
  if (newer.category) target.category = newer.category;
  if (newer.web) {
    target.web = newer.web;
    target.label = newer.label;
  }
  if (newer.code) {
    target.code = newer.code;
    target.label = newer.label;
  }
}

void update_session(engine::Session& session, const engine::Span& span) {
  session.app = span.app;
  merge_context(session.context, span.context);
  session.is_private = span.is_private;
}

engine::SessionSpan session_span_from(const engine::Span& span, std::int64_t start) {
  engine::SessionSpan out;
  out.spanId = span.id;
  if (!span.is_private) out.title = span.title;
  out.startedAt = start;
  out.endedAt = std::max(span.endedAt, start);
  return out;
}

engine::Session close_session(engine::Sessions& sessions, std::size_t index) {
  engine::Session session = std::move(sessions.open[index]);
  sessions.open.erase(sessions.open.begin() + static_cast<std::ptrdiff_t>(index));
  const auto& last = last_span(session);
  sessions.carry[session.key] = engine::CarryEntry{last.spanId, last.endedAt};
  return session;
}

std::vector<engine::Session> add_span(engine::Sessions& sessions, const engine::Span& span,
                                      std::int64_t gap) {
  std::vector<engine::Session> result;
  auto found = std::find_if(sessions.open.begin(), sessions.open.end(),
                            [&](const engine::Session& s) { return s.key == span.subject; });
  if (found != sessions.open.end()) {
    auto index = static_cast<std::size_t>(found - sessions.open.begin());
    engine::Session& session = *found;
    if (session.spans.empty()) fatal("a session has spans");
    auto known = std::find_if(session.spans.begin(), session.spans.end(),
                              [&](const engine::SessionSpan& s) { return s.spanId == span.id; });
    if (known != session.spans.end()) {
      const bool is_last = known + 1 == session.spans.end();
      const std::int64_t limit =
          is_last ? session.spans.front().startedAt + kLengthCapMs : (known + 1)->startedAt;
      known->endedAt = std::max(known->endedAt, std::min(limit, span.endedAt));
      if (span.is_private) {
        known->title.reset();
      } else if (span.title) {
        known->title = span.title;
      }
      update_session(session, span);
      if (span.endedAt > limit && is_last) {
        result.push_back(close_session(sessions, index));
        auto rest = add_span(sessions, span, 0);
        result.insert(result.end(), std::make_move_iterator(rest.begin()),
                      std::make_move_iterator(rest.end()));
        return result;
      }
      result.push_back(session);
      return result;
    }
    const auto& first = session.spans.front();
    const auto& last = session.spans.back();
    const bool closes = span.startedAt < last.endedAt || span.startedAt - last.endedAt > gap ||
                        span.endedAt - first.startedAt > kLengthCapMs ||
                        session.spans.size() >= kMaxSessionSpans;
    if (!closes) {
      session.spans.push_back(session_span_from(span, span.startedAt));
      update_session(session, span);
      result.push_back(session);
      return result;
    }
    result.push_back(close_session(sessions, index));
  }

  std::int64_t start = span.startedAt;
  if (auto carried = sessions.carry.find(span.subject);
      carried != sessions.carry.end() && carried->second.span_id == span.id) {
    const std::int64_t carried_end = carried->second.ended_at;
    if (span.startedAt < carried_end && span.endedAt <= carried_end) return result;
    start = std::max(span.startedAt, carried_end);
  }
  engine::Session session;
  session.id = new_id();
  session.key = span.subject;
  session.kind = span.kind;
  session.app = span.app;
  session.bundleId = span.bundleId;
  session.context = span.context;
  session.browser = span.browser;
  session.is_private = span.is_private;
  session.spans.push_back(session_span_from(span, start));
  sessions.open.push_back(session);
  result.push_back(std::move(session));
  return result;
}

std::vector<engine::Session> take_finished(engine::Sessions& sessions, std::int64_t now,
                                           std::int64_t gap,
                                           const std::optional<engine::Span>& open_span) {
  std::vector<engine::Session> result;
  std::size_t i = 0;
  while (i < sessions.open.size()) {
    const engine::Session& session = sessions.open[i];
    const auto& last = last_span(session);
    const bool continues =
        open_span && open_span->subject == session.key &&
        (open_span->id == last.spanId ||
         (open_span->startedAt >= last.endedAt && open_span->startedAt - last.endedAt <= gap));
    // A wall clock that went back past the session's last span would keep it open until the
    // clock came round again: its stamps cannot go on, so it is finished now.
    const bool clock_went_back = last.endedAt - now > kClockWentBackMs;
    if (!continues && (now - last.endedAt > gap || clock_went_back)) {
      result.push_back(close_session(sessions, i));
    } else {
      ++i;
    }
  }
  return result;
}

Built build_sessions(std::vector<engine::Span> spans, std::int64_t gap) {
  std::stable_sort(spans.begin(), spans.end(), [](const engine::Span& a, const engine::Span& b) {
    if (a.startedAt != b.startedAt) return a.startedAt < b.startedAt;
    return a.endedAt < b.endedAt;
  });
  Built built;
  for (const auto& span : spans) {
    for (auto& changed : add_span(built.sessions, span, gap)) {
      auto same = std::find_if(built.touched.begin(), built.touched.end(),
                               [&](const engine::Session& s) { return s.id == changed.id; });
      if (same != built.touched.end()) {
        *same = std::move(changed);
      } else {
        built.touched.push_back(std::move(changed));
      }
    }
  }
  return built;
}

}  // namespace sessions
