// The web-context script's answer, read strictly.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/records.h"

namespace webpage {

struct Detected {
  std::string host;             // the page host as the script reports it
  engine::WebContext context;   // its url is empty: the script sends none
  std::string sessionKey;       // the web part of the span subject
  std::string label;            // short label of the page
  bool operator==(const Detected&) const = default;
};

// Reads the script's JSON text: an object with the members "host", "context", "sessionKey" and
// "label" (others, such as "summary", are skipped), or an array of exactly these four values in
// this order. A member given twice, a missing or mistyped member, a context that is no valid
// web context, or anything but white space after the value is an error.
std::expected<Detected, std::string> read_detected(std::string_view text);

}  // namespace webpage
