// The service's blocks of one local day, for the "blocks" command. The reply is handed on as
// the service sent it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "api/link.h"
#include "base/json.h"

namespace api {

// GET "/blocks?day=" and the day. Errors: "Invalid day" (not of the form 2025-01-31; checked
// first), "not-connected", or the failed call's message (a 401 also signs the device out).
std::expected<json::Ordered, std::string> blocks(Link& link, std::string_view day);

// Exactly ten bytes: four digits, "-", two digits, "-", two digits. Whether the date exists is
// not checked.
bool is_day_text(std::string_view day);

}  // namespace api
