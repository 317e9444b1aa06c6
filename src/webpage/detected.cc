#include "webpage/detected.h"

#include "base/json.h"

namespace webpage {
namespace {

Detected from_values(const json::Ordered& host, const json::Ordered& context,
                     const json::Ordered& session_key, const json::Ordered& label) {
  Detected detected;
  detected.host = json::as_text(host, "host");
  detected.context = engine::web_context_from_json(context);
  detected.sessionKey = json::as_text(session_key, "sessionKey");
  detected.label = json::as_text(label, "label");
  return detected;
}

Detected from_json(const json::Ordered& value) {
  if (value.is_array()) {
    if (value.size() != 4) throw json::ReadError("detected: an array needs exactly four values");
    return from_values(value[0], value[1], value[2], value[3]);
  }
  json::as_object(value, "detected");
  return from_values(json::required(value, "host"), json::required(value, "context"),
                     json::required(value, "sessionKey"), json::required(value, "label"));
}

}  // namespace

std::expected<Detected, std::string> read_detected(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return json::read_guarded([&] { return from_json(*value); });
}

}  // namespace webpage
