#include "base/records.h"

namespace engine {
namespace {

using json::Ordered;

void put_optional(json::Writer& w, const char* name, const std::optional<std::string>& text) {
  if (!text) return;
  w.key(name);
  w.text(*text);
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

void write(json::Writer& w, const WebItem& item) {
  w.begin_object();
  w.key("type");
  w.text(item.type);
  put_optional(w, "key", item.key);
  put_optional(w, "title", item.title);
  w.end_object();
}

void write(json::Writer& w, const WebContext& web) {
  w.begin_object();
  w.key("url");
  w.text(web.url);
  put_optional(w, "site", web.site);
  put_optional(w, "category", web.category);
  put_optional(w, "workspace", web.workspace);
  put_optional(w, "project", web.project);
  put_optional(w, "projectKey", web.projectKey);
  put_optional(w, "remote", web.remote);
  if (web.item) {
    w.key("item");
    write(w, *web.item);
  }
  w.end_object();
}

void write(json::Writer& w, const CodeInfo& code) {
  w.begin_object();
  put_optional(w, "repo", code.repo);
  put_optional(w, "remote", code.remote);
  put_optional(w, "branch", code.branch);
  put_optional(w, "path", code.path);
  w.end_object();
}

void write(json::Writer& w, const AppContext& context) {
  w.begin_object();
  put_optional(w, "category", context.category);
  if (context.web) {
    w.key("web");
    write(w, *context.web);
  }
  put_optional(w, "label", context.label);
  if (context.code) {
    w.key("code");
    write(w, *context.code);
  }
  w.end_object();
}

void write(json::Writer& w, const Span& span) {
  w.begin_object();
  w.key("id");
  w.text(span.id);
  w.key("subject");
  w.text(span.subject);
  w.key("kind");
  w.text(kind_text(span.kind));
  w.key("app");
  w.text(span.app);
  w.key("bundleId");
  w.text(span.bundleId);
  put_optional(w, "title", span.title);
  w.key("context");
  write(w, span.context);
  w.key("browser");
  w.boolean(span.browser);
  w.key("private");
  w.boolean(span.is_private);
  w.key("startedAt");
  w.integer(span.startedAt);
  w.key("endedAt");
  w.integer(span.endedAt);
  w.end_object();
}

void write(json::Writer& w, const std::optional<Span>& span) {
  if (span) {
    write(w, *span);
  } else {
    w.null();
  }
}

void write(json::Writer& w, const SessionSpan& span) {
  w.begin_object();
  w.key("spanId");
  w.text(span.spanId);
  w.key("startedAt");
  w.integer(span.startedAt);
  w.key("endedAt");
  w.integer(span.endedAt);
  put_optional(w, "title", span.title);
  w.end_object();
}

void write(json::Writer& w, const Session& session) {
  w.begin_object();
  w.key("id");
  w.text(session.id);
  w.key("key");
  w.text(session.key);
  w.key("kind");
  w.text(kind_text(session.kind));
  w.key("app");
  w.text(session.app);
  w.key("bundleId");
  w.text(session.bundleId);
  w.key("context");
  write(w, session.context);
  w.key("browser");
  w.boolean(session.browser);
  w.key("private");
  w.boolean(session.is_private);
  w.key("spans");
  w.begin_array();
  for (const auto& span : session.spans) write(w, span);
  w.end_array();
  w.end_object();
}

void write(json::Writer& w, const std::vector<Span>& spans) {
  w.begin_array();
  for (const auto& span : spans) write(w, span);
  w.end_array();
}

void write(json::Writer& w, const std::vector<Session>& sessions) {
  w.begin_array();
  for (const auto& session : sessions) write(w, session);
  w.end_array();
}

Ordered to_json(const Span& span) { return json::value_of(span); }
Ordered to_json(const std::optional<Span>& span) { return json::value_of(span); }
Ordered to_json(const std::vector<Span>& spans) { return json::value_of(spans); }
Ordered to_json(const Session& session) { return json::value_of(session); }
Ordered to_json(const std::vector<Session>& sessions) { return json::value_of(sessions); }

WebItem web_item_from_json(const Ordered& value) {
  json::as_object(value, "item");
  WebItem item;
  item.type = json::required_text(value, "type");
  item.key = json::optional_text(value, "key");
  item.title = json::optional_text(value, "title");
  return item;
}

WebContext web_context_from_json(const Ordered& value) {
  json::as_object(value, "web");
  WebContext web;
  if (auto url = json::optional_text(value, "url")) web.url = std::move(*url);
  web.site = json::optional_text(value, "site");
  web.category = json::optional_text(value, "category");
  web.workspace = json::optional_text(value, "workspace");
  web.project = json::optional_text(value, "project");
  web.projectKey = json::optional_text(value, "projectKey");
  web.remote = json::optional_text(value, "remote");
  if (const Ordered* item = json::optional(value, "item")) web.item = web_item_from_json(*item);
  return web;
}

CodeInfo code_info_from_json(const Ordered& value) {
  json::as_object(value, "code");
  CodeInfo code;
  code.repo = json::optional_text(value, "repo");
  code.remote = json::optional_text(value, "remote");
  code.branch = json::optional_text(value, "branch");
  code.path = json::optional_text(value, "path");
  return code;
}

AppContext app_context_from_json(const Ordered& value) {
  json::as_object(value, "context");
  AppContext context;
  context.category = json::optional_text(value, "category");
  if (const Ordered* web = json::optional(value, "web")) context.web = web_context_from_json(*web);
  context.label = json::optional_text(value, "label");
  if (const Ordered* code = json::optional(value, "code")) context.code = code_info_from_json(*code);
  return context;
}

Span span_from_json(const Ordered& value) {
  json::as_object(value, "span");
  Span span;
  span.id = json::required_text(value, "id");
  span.subject = json::required_text(value, "subject");
  span.kind = read_kind(value);
  span.app = json::required_text(value, "app");
  span.bundleId = json::required_text(value, "bundleId");
  span.title = json::optional_text(value, "title");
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
  session.id = json::required_text(value, "id");
  session.key = json::required_text(value, "key");
  session.kind = read_kind(value);
  session.app = json::required_text(value, "app");
  session.bundleId = json::required_text(value, "bundleId");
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
    span.spanId = json::required_text(entry, "spanId");
    span.startedAt = json::as_i64(json::required(entry, "startedAt"), "startedAt");
    span.endedAt = json::as_i64(json::required(entry, "endedAt"), "endedAt");
    span.title = json::optional_text(entry, "title");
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

std::string write_spans(const std::vector<Span>& spans) { return json::write_text(spans); }

std::string write_sessions(const std::vector<Session>& sessions) {
  return json::write_text(sessions);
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
