#include "api/upload.h"

#include <ada.h>

#include <algorithm>
#include <unordered_map>

#include "api/account.h"
#include "base/clock.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace api {
namespace {

using engine::ActivityKind;

std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t max_units) {
  if (!text) return std::nullopt;
  return engine::truncate_text(*text, max_units);
}

void put(json::Sorted& object, const char* name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

std::string private_page_url(const std::optional<engine::WebContext>& web) {
  std::string host;
  if (web) {
    auto url = ada::parse<ada::url_aggregator>(web->url);
    if (url && url->has_hostname()) host = std::string(url->get_hostname());
  }
  if (host.empty()) host = kPrivateHost;
  return "https://" + host + "/";
}

// The page context in its record form, with the members in byte order as every body has them.
json::Sorted web_json(const engine::WebContext& web) {
  return json::Sorted::parse(json::write_text(web));
}

json::Sorted span_json(const ActivitySpan& span) {
  json::Sorted out = json::Sorted::object();
  out["startedAt"] = span.startedAt;
  out["endedAt"] = span.endedAt;
  put(out, "title", span.title);
  return out;
}

json::Sorted session_json(const ActivitySession& s) {
  json::Sorted out = json::Sorted::object();
  out["id"] = s.id;
  out["kind"] = s.kind;
  out["app"] = s.app;
  put(out, "label", s.label);
  if (s.web) out["web"] = web_json(*s.web);
  if (s.code) {
    json::Sorted code = json::Sorted::object();
    put(code, "repo", s.code->repo);
    put(code, "remote", s.code->remote);
    put(code, "branch", s.code->branch);
    out["code"] = std::move(code);
  }
  json::Sorted desktop = json::Sorted::object();
  desktop["bundleId"] = s.desktop.bundleId;
  put(desktop, "category", s.desktop.category);
  put(desktop, "project", s.desktop.project);
  put(desktop, "path", s.desktop.path);
  out["desktop"] = std::move(desktop);
  json::Sorted spans = json::Sorted::array();
  for (const auto& span : s.spans) spans.push_back(span_json(span));
  out["spans"] = std::move(spans);
  return out;
}

std::size_t append_json(const json::Sorted& value, std::string& out) {
  const std::string text = json::write(value);
  out += text;
  return text.size();
}

// An oversized first session as consecutive runs of its spans, each small enough for the
// budget where a single span allows it.
std::vector<std::string> cut_into_parts(const ActivitySession& session, std::size_t budget) {
  ActivitySession empty = session;
  empty.spans.clear();
  std::string scratch;
  const std::size_t base = write_activity_session(empty, scratch);

  std::vector<std::string> bodies;
  ActivitySession part = empty;
  std::size_t estimate = base + 20;
  auto finish = [&] {
    std::string text;
    write_activity_session(part, text);
    bodies.push_back(push_body({text}));
  };
  for (const auto& span : session.spans) {
    scratch.clear();
    const std::size_t cost = write_activity_span(span, scratch) + 1;
    estimate += cost;
    if (!part.spans.empty() && estimate > budget) {
      finish();
      part = empty;
      estimate = base + 20 + cost;
    }
    part.spans.push_back(span);
  }
  finish();
  return bodies;
}

// Removes every outbox session with this id after the service refused it for good.
void skip_session(Link& link, const std::string& id, const std::string& message) {
  auto section = link.engine.lock();
  const std::int64_t now = link.now();
  auto& store = section->store;
  std::erase_if(store.outbox, [&](const engine::Session& s) { return s.id == id; });
  store.outbox_dirty = true;
  store.state.sync.lastError = message;
  store.state.sync.lastErrorAt = now;
  store.dirty = true;
  store.save();
  section.publish(now);
}

}  // namespace

ActivitySession to_activity_session(const engine::Session& session) {
  const bool is_private = session.is_private;
  const auto& context = session.context;
  const ActivityKind kind = session.kind;

  ActivitySession out;
  out.id = session.id;
  out.kind = std::string(engine::kind_text(kind));
  out.app = engine::truncate_text(session.app, 80);
  if (!is_private && (kind == ActivityKind::Web || kind == ActivityKind::Code)) {
    out.label = cut(context.label, 200);
  }
  if (kind == ActivityKind::Web) {
    if (is_private) {
      out.web.emplace();
      out.web->url = private_page_url(context.web);
    } else {
      out.web = context.web ? *context.web : engine::WebContext{};
    }
  }
  const bool code_details = kind == ActivityKind::Code && !is_private && context.code.has_value();
  if (kind == ActivityKind::Code) {
    out.code = ActivityCode{};
    if (code_details) {
      out.code->repo = cut(context.code->repo, 200);
      out.code->remote = cut(context.code->remote, 300);
      out.code->branch = cut(context.code->branch, 200);
    }
  }
  out.desktop.bundleId = engine::truncate_text(session.bundleId, 200);
  out.desktop.category = context.category;
  if (code_details) {
    out.desktop.project = cut(context.code->repo, 200);
    out.desktop.path = cut(context.code->path, 1000);
  }
  const bool titles = !is_private && (kind == ActivityKind::Web || !session.browser);
  out.spans.reserve(session.spans.size());
  for (const auto& span : session.spans) {
    ActivitySpan wire;
    wire.startedAt = engine::to_rfc3339(span.startedAt);
    wire.endedAt = engine::to_rfc3339(span.endedAt);
    if (titles) wire.title = cut(span.title, 300);
    out.spans.push_back(std::move(wire));
  }
  return out;
}

std::size_t write_activity_session(const ActivitySession& session, std::string& out) {
  return append_json(session_json(session), out);
}

std::size_t write_activity_span(const ActivitySpan& span, std::string& out) {
  return append_json(span_json(span), out);
}

std::string push_body(const std::vector<std::string>& written_sessions) {
  std::size_t size = 16;
  for (const auto& s : written_sessions) size += s.size() + 1;
  std::string body;
  body.reserve(size);
  body += "{\"sessions\":[";
  for (std::size_t i = 0; i < written_sessions.size(); ++i) {
    if (i > 0) body += ',';
    body += written_sessions[i];
  }
  body += "]}";
  return body;
}

Pass build_pass(const std::vector<engine::Session>& outbox, std::size_t budget,
                std::size_t limit) {
  Pass pass;
  std::vector<std::string> batch;
  std::size_t total = 20;
  for (const auto& session : outbox) {
    const ActivitySession wire = to_activity_session(session);
    std::string text;
    text.reserve(128);
    const std::size_t size = write_activity_session(wire, text);
    if (size >= budget) {
      if (!batch.empty()) break;
      pass.taken.push_back(session);
      pass.bodies = cut_into_parts(wire, budget);
      return pass;
    }
    total += size + 1;
    if (total > budget && !batch.empty()) break;
    batch.push_back(std::move(text));
    pass.taken.push_back(session);
    if (batch.size() >= limit) break;
  }
  if (!batch.empty()) pass.bodies.push_back(push_body(batch));
  return pass;
}

bool contains_equal_session(const engine::Session& session,
                            const std::vector<engine::Session>& list) {
  return std::find(list.begin(), list.end(), session) != list.end();
}

void remove_sent_sessions(std::vector<engine::Session>& outbox,
                          const std::set<std::string>& other_rejected_ids,
                          const std::vector<engine::Session>& sent) {
  // Indexed by id so that one pass over a full outbox stays short under the engine lock.
  std::unordered_multimap<std::string_view, const engine::Session*> by_id;
  for (const auto& s : sent) by_id.emplace(s.id, &s);
  std::erase_if(outbox, [&](const engine::Session& s) {
    if (other_rejected_ids.contains(s.id)) return true;
    auto [first, last] = by_id.equal_range(s.id);
    return std::any_of(first, last, [&](const auto& entry) { return *entry.second == s; });
  });
}

void apply_push_result(Link& link, const PushResult& result) {
  auto section = link.engine.lock();
  const std::int64_t now = link.now();
  std::vector<engine::Session> sent;
  for (const auto& s : result.taken) {
    if (!result.in_future_ids.contains(s.id)) sent.push_back(s);
  }
  auto& store = section->store;
  remove_sent_sessions(store.outbox, result.other_rejected_ids, sent);
  store.outbox_dirty = true;
  std::optional<std::string> message;
  if (!result.in_future_ids.empty()) {
    message = kClockAheadMessage;
  } else {
    message = result.skip_message;
  }
  auto& sync = store.state.sync;
  sync.lastOkAt = now;
  sync.lastError = message;
  sync.lastErrorAt = message ? std::optional<std::int64_t>(now) : std::nullopt;
  store.dirty = true;
  store.save();
  section.publish(now);
}

std::optional<PassStart> start_pass(Link& link, std::size_t budget, std::size_t limit) {
  auto section = link.engine.lock();
  const std::int64_t now = link.now();
  if (!section->connected()) {
    section.publish_if_changed(now);
    return std::nullopt;
  }
  const auto& store = section->store;
  PassStart start{build_pass(store.outbox, budget, limit), store.outbox.size()};
  const auto& settings = store.state.settings;
  section->next_sync_at =
      add_ms(now, settings ? engine::seconds_to_ms(
                                 std::max(settings->flushIntervalSeconds, kUploadMinIntervalSeconds))
                           : kUploadUnknownSettingsMs);
  section->flush_at.reset();
  section.publish_if_changed(now);
  return start;
}

void push_activity(Link& link) {
  std::size_t budget = kPushBudgetBytes;
  std::size_t limit = kPushLimitSessions;
  std::optional<std::string> skip_message;

  for (int passes = 0; passes < kPushMaxPasses; ++passes) {
    auto start = start_pass(link, budget, limit);
    if (!start) return;
    Pass& pass = start->pass;
    const std::size_t outbox_size = start->outbox_size;
    if (pass.taken.empty()) return;

    PushResult result;
    std::optional<ApiError> failure;
    std::string failure_token;
    for (const auto& body : pass.bodies) {
      auto authorized = connected_client(link);
      if (!authorized) return;  // the link ended while the pass ran
      auto reply = authorized->client.push_activity(body);
      if (!reply) {
        failure = reply.error();
        failure_token = authorized->token;
        break;
      }
      for (const auto& rejected : reply->rejected) {
        (rejected.code == "in_future" ? result.in_future_ids : result.other_rejected_ids)
            .insert(rejected.id);
      }
    }

    if (failure) {
      if (failure->status != 400 && failure->status != 413) {
        on_api_error(link, *failure, failure_token);
        return;
      }
      if (pass.taken.size() >= 2) {
        limit = pass.taken.size() / 2;
      } else if (budget > kPushMinHalvingBudget) {
        budget /= 2;
      } else {
        const std::string message =
            "kelvo did not accept one session, it was skipped: " + failure->message;
        skip_session(link, pass.taken.front().id, message);
        budget = kPushBudgetBytes;
        limit = kPushLimitSessions;
        skip_message = message;
      }
      continue;
    }

    result.taken = std::move(pass.taken);
    result.skip_message = skip_message;
    apply_push_result(link, result);
    if (outbox_size <= result.taken.size()) return;
  }
}

}  // namespace api
