#include "engine/records.h"

namespace engine {
namespace {

using json::Ordered;

void put_optional(Ordered& object, const char* name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

std::optional<std::string> optional_text(const Ordered& object, std::string_view name) {
  const Ordered* value = json::optional(object, name);
  if (!value) return std::nullopt;
  return json::as_text(*value, name);
}

ActivityKind read_kind(const Ordered& object) {
  auto text = json::as_text(json::required(object, "kind"), "kind");
  auto kind = kind_from_text(text);
  if (!kind) throw json::ReadError("kind: unknown value");
  return *kind;
}

}  // namespace

std::string_view kind_text(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::App: return "app";
    case ActivityKind::Meeting: return "meeting";
    case ActivityKind::Web: return "web";
    case ActivityKind::Code: return "code";
  }
  return "app";
}

std::optional<ActivityKind> kind_from_text(std::string_view text) {
  if (text == "app") return ActivityKind::App;
  if (text == "meeting") return ActivityKind::Meeting;
  if (text == "web") return ActivityKind::Web;
  if (text == "code") return ActivityKind::Code;
  return std::nullopt;
}

Ordered to_json(const WebItem& item) {
  Ordered out = Ordered::object();
  out["type"] = item.type;
  put_optional(out, "key", item.key);
  put_optional(out, "title", item.title);
  return out;
}

Ordered to_json(const WebContext& web) {
  Ordered out = Ordered::object();
  out["url"] = web.url;
  put_optional(out, "site", web.site);
  put_optional(out, "category", web.category);
  put_optional(out, "workspace", web.workspace);
  put_optional(out, "project", web.project);
  put_optional(out, "projectKey", web.projectKey);
  put_optional(out, "remote", web.remote);
  if (web.item) out["item"] = to_json(*web.item);
  return out;
}

Ordered to_json(const CodeInfo& code) {
  Ordered out = Ordered::object();
  put_optional(out, "repo", code.repo);
  put_optional(out, "remote", code.remote);
  put_optional(out, "branch", code.branch);
  put_optional(out, "path", code.path);
  return out;
}

Ordered to_json(const AppContext& context) {
  Ordered out = Ordered::object();
  put_optional(out, "category", context.category);
  if (context.web) out["web"] = to_json(*context.web);
  put_optional(out, "label", context.label);
  if (context.code) out["code"] = to_json(*context.code);
  return out;
}

Ordered to_json(const Span& span) {
  Ordered out = Ordered::object();
  out["id"] = span.id;
  out["subject"] = span.subject;
  out["kind"] = kind_text(span.kind);
  out["app"] = span.app;
  out["bundleId"] = span.bundleId;
  put_optional(out, "title", span.title);
  out["context"] = to_json(span.context);
  out["browser"] = span.browser;
  out["private"] = span.is_private;
  out["startedAt"] = span.startedAt;
  out["endedAt"] = span.endedAt;
  return out;
}

Ordered to_json(const std::optional<Span>& span) {
  return span ? to_json(*span) : Ordered(nullptr);
}

Ordered to_json(const SessionSpan& span) {
  Ordered out = Ordered::object();
  out["spanId"] = span.spanId;
  out["startedAt"] = span.startedAt;
  out["endedAt"] = span.endedAt;
  put_optional(out, "title", span.title);
  return out;
}

Ordered to_json(const Session& session) {
  Ordered out = Ordered::object();
  out["id"] = session.id;
  out["key"] = session.key;
  out["kind"] = kind_text(session.kind);
  out["app"] = session.app;
  out["bundleId"] = session.bundleId;
  out["context"] = to_json(session.context);
  out["browser"] = session.browser;
  out["private"] = session.is_private;
  Ordered spans = Ordered::array();
  for (const auto& span : session.spans) spans.push_back(to_json(span));
  out["spans"] = std::move(spans);
  return out;
}

Ordered to_json(const std::vector<Span>& spans) {
  Ordered out = Ordered::array();
  for (const auto& span : spans) out.push_back(to_json(span));
  return out;
}

Ordered to_json(const std::vector<Session>& sessions) {
  Ordered out = Ordered::array();
  for (const auto& session : sessions) out.push_back(to_json(session));
  return out;
}

WebItem web_item_from_json(const Ordered& value) {
  json::as_object(value, "item");
  WebItem item;
  item.type = json::as_text(json::required(value, "type"), "type");
  item.key = optional_text(value, "key");
  item.title = optional_text(value, "title");
  return item;
}

WebContext web_context_from_json(const Ordered& value) {
  json::as_object(value, "web");
  WebContext web;
  if (auto url = optional_text(value, "url")) web.url = std::move(*url);
  web.site = optional_text(value, "site");
  web.category = optional_text(value, "category");
  web.workspace = optional_text(value, "workspace");
  web.project = optional_text(value, "project");
  web.projectKey = optional_text(value, "projectKey");
  web.remote = optional_text(value, "remote");
  if (const Ordered* item = json::optional(value, "item")) web.item = web_item_from_json(*item);
  return web;
}

CodeInfo code_info_from_json(const Ordered& value) {
  json::as_object(value, "code");
  CodeInfo code;
  code.repo = optional_text(value, "repo");
  code.remote = optional_text(value, "remote");
  code.branch = optional_text(value, "branch");
  code.path = optional_text(value, "path");
  return code;
}

AppContext app_context_from_json(const Ordered& value) {
  json::as_object(value, "context");
  AppContext context;
  context.category = optional_text(value, "category");
  if (const Ordered* web = json::optional(value, "web")) context.web = web_context_from_json(*web);
  context.label = optional_text(value, "label");
  if (const Ordered* code = json::optional(value, "code")) context.code = code_info_from_json(*code);
  return context;
}

Span span_from_json(const Ordered& value) {
  json::as_object(value, "span");
  Span span;
  span.id = json::as_text(json::required(value, "id"), "id");
  span.subject = json::as_text(json::required(value, "subject"), "subject");
  span.kind = read_kind(value);
  span.app = json::as_text(json::required(value, "app"), "app");
  span.bundleId = json::as_text(json::required(value, "bundleId"), "bundleId");
  span.title = optional_text(value, "title");
  span.context = app_context_from_json(json::required(value, "context"));
  span.browser = json::as_bool(json::required(value, "browser"), "browser");
  span.is_private = json::as_bool(json::required(value, "private"), "private");
  span.startedAt = json::as_i64(json::required(value, "startedAt"), "startedAt");
  span.endedAt = json::as_i64(json::required(value, "endedAt"), "endedAt");
  return span;
}

std::optional<Span> optional_span_from_json(const Ordered& value) {
  if (value.is_null()) return std::nullopt;
  return span_from_json(value);
}

Session session_from_json(const Ordered& value) {
  json::as_object(value, "session");
  Session session;
  session.id = json::as_text(json::required(value, "id"), "id");
  session.key = json::as_text(json::required(value, "key"), "key");
  session.kind = read_kind(value);
  session.app = json::as_text(json::required(value, "app"), "app");
  session.bundleId = json::as_text(json::required(value, "bundleId"), "bundleId");
  // A missing context reads as empty; one given as null is as unreadable as in a span.
  if (auto it = value.find("context"); it != value.end()) {
    session.context = app_context_from_json(*it);
  }
  session.browser = json::as_bool(json::required(value, "browser"), "browser");
  session.is_private = json::as_bool(json::required(value, "private"), "private");
  const Ordered& spans = json::as_array(json::required(value, "spans"), "spans");
  session.spans.reserve(spans.size());
  for (const auto& entry : spans) {
    json::as_object(entry, "session span");
    SessionSpan span;
    span.spanId = json::as_text(json::required(entry, "spanId"), "spanId");
    span.startedAt = json::as_i64(json::required(entry, "startedAt"), "startedAt");
    span.endedAt = json::as_i64(json::required(entry, "endedAt"), "endedAt");
    span.title = optional_text(entry, "title");
    session.spans.push_back(std::move(span));
  }
  return session;
}

std::vector<Span> span_list_from_json(const Ordered& value) {
  json::as_array(value, "span list");
  std::vector<Span> spans;
  spans.reserve(value.size());
  for (const auto& entry : value) spans.push_back(span_from_json(entry));
  return spans;
}

std::vector<Session> session_list_from_json(const Ordered& value) {
  json::as_array(value, "session list");
  std::vector<Session> sessions;
  sessions.reserve(value.size());
  for (const auto& entry : value) sessions.push_back(session_from_json(entry));
  return sessions;
}

std::string write_spans(const std::vector<Span>& spans) { return json::write(to_json(spans)); }

std::string write_sessions(const std::vector<Session>& sessions) {
  return json::write(to_json(sessions));
}

std::expected<std::vector<Span>, std::string> read_spans(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return json::read_guarded([&] { return span_list_from_json(*value); });
}

std::expected<std::vector<Session>, std::string> read_sessions(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return json::read_guarded([&] { return session_list_from_json(*value); });
}

}  // namespace engine
