// The activity records: spans, sessions and their context, with their one JSON form.
//
// Writing is compact with members in declaration order; optional members that hold nothing are
// left out. Reading is strict (see base/json.h): one unreadable record makes the whole
// document unreadable, never partly read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"

namespace engine {

enum class ActivityKind : std::uint8_t { App = 0, Meeting = 1, Web = 2, Code = 3 };

std::string_view kind_text(ActivityKind kind);
std::optional<ActivityKind> kind_from_text(std::string_view text);

struct WebItem {
  std::string type;
  std::optional<std::string> key;
  std::optional<std::string> title;
  bool operator==(const WebItem&) const = default;
};

struct WebContext {
  std::string url;
  std::optional<std::string> site;
  std::optional<std::string> category;
  std::optional<std::string> workspace;
  std::optional<std::string> project;
  std::optional<std::string> projectKey;
  std::optional<std::string> remote;
  std::optional<WebItem> item;
  bool operator==(const WebContext&) const = default;
};

struct CodeInfo {
  std::optional<std::string> repo;
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> path;
  bool operator==(const CodeInfo&) const = default;
};

struct AppContext {
  std::optional<std::string> category;
  std::optional<WebContext> web;
  std::optional<std::string> label;
  std::optional<CodeInfo> code;
  bool operator==(const AppContext&) const = default;
};

struct Span {
  std::string id;
  std::string subject;
  ActivityKind kind = ActivityKind::App;
  std::string app;
  std::string bundleId;
  std::optional<std::string> title;
  AppContext context;
  bool browser = false;
  bool is_private = false;  // "private" in JSON
  std::int64_t startedAt = 0;
  std::int64_t endedAt = 0;
  bool operator==(const Span&) const = default;
};

struct SessionSpan {
  std::string spanId;
  std::int64_t startedAt = 0;
  std::int64_t endedAt = 0;
  std::optional<std::string> title;
  bool operator==(const SessionSpan&) const = default;
};

struct Session {
  std::string id;
  std::string key;
  ActivityKind kind = ActivityKind::App;
  std::string app;
  std::string bundleId;
  AppContext context;
  bool browser = false;
  bool is_private = false;  // "private" in JSON
  std::vector<SessionSpan> spans;
  bool operator==(const Session&) const = default;
};

// The JSON form of each record, appended by the one writer.
void write(json::Writer& w, const WebItem& item);
void write(json::Writer& w, const WebContext& web);
void write(json::Writer& w, const CodeInfo& code);
void write(json::Writer& w, const AppContext& context);
void write(json::Writer& w, const Span& span);
void write(json::Writer& w, const std::optional<Span>& span);  // null when none
void write(json::Writer& w, const SessionSpan& span);
void write(json::Writer& w, const Session& session);
void write(json::Writer& w, const std::vector<Span>& spans);
void write(json::Writer& w, const std::vector<Session>& sessions);

// The same forms as JSON values, for documents built as values (the snapshot).
json::Ordered to_json(const Span& span);
json::Ordered to_json(const std::optional<Span>& span);
json::Ordered to_json(const std::vector<Span>& spans);
json::Ordered to_json(const Session& session);
json::Ordered to_json(const std::vector<Session>& sessions);

// Readers of JSON values; they throw json::ReadError (use the text readers below at a
// document boundary).
WebItem web_item_from_json(const json::Ordered& value);
WebContext web_context_from_json(const json::Ordered& value);
CodeInfo code_info_from_json(const json::Ordered& value);
AppContext app_context_from_json(const json::Ordered& value);
Span span_from_json(const json::Ordered& value);
std::optional<Span> optional_span_from_json(const json::Ordered& value);
Session session_from_json(const json::Ordered& value);
std::vector<Span> span_list_from_json(const json::Ordered& value);
std::vector<Session> session_list_from_json(const json::Ordered& value);

// Documents.
std::string write_spans(const std::vector<Span>& spans);
std::string write_sessions(const std::vector<Session>& sessions);
std::expected<std::vector<Span>, std::string> read_spans(std::string_view text);
std::expected<std::vector<Session>, std::string> read_sessions(std::string_view text);

}  // namespace engine
