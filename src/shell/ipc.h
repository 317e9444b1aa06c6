// The checks and message forms of the page bridge, apart from any window: which addresses are
// the program's own page, how an invoke message reads, how replies are written.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace shell {

// The origin every page of the program is served from.
inline constexpr std::string_view kPageOrigin = "kelvo://app";

// True when `uri` is on the program's own origin: "kelvo://app" followed by nothing, "/", "?"
// or "#". Anything else (another scheme, host, port, user part, case) is foreign.
bool is_own_page(std::string_view uri);

// The asset key that an address of the own origin asks for: its path without query and
// fragment, "/" and the empty path meaning `index_key`. None for a foreign address.
std::optional<std::string> asset_key(std::string_view uri, std::string_view index_key);

// Compares the invoke key in time that does not depend on where the texts differ.
bool keys_equal(std::string_view expected, std::string_view given);

// One invoke from the page: {"key": text, "cmd": text, "args": object (optional)}.
struct InvokeMessage {
  std::string key;
  std::string command;
  json::Ordered args = json::Ordered::object();
};
std::expected<InvokeMessage, std::string> read_invoke(std::string_view message_json);

// Replies as the bridge reads them: {"ok": value} or {"error": text}.
std::string reply_value(const json::Ordered& value);
std::string reply_error(std::string_view text);

}  // namespace shell
