// The checks and message forms of the page bridge, apart from any window: which addresses are
// the program's own page, how an invoke message reads, how replies are written.
#pragma once

#include <cstddef>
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

// The page's message as the window receives it, read one member at a time, so that a message
// is judged by its key before anything large in it is looked at.
class PageMessage {
 public:
  virtual ~PageMessage() = default;
  // The member when it is a text; none when it is missing, of another kind, or the message is
  // no object.
  virtual std::optional<std::string> text(std::string_view name) const = 0;
  // The member written as JSON text; "" when it is missing, undefined or null; none when it
  // cannot be written.
  virtual std::optional<std::string> json(std::string_view name) const = 0;
};

// The most JSON text an invoke's arguments may take.
inline constexpr std::size_t kMaxArgsBytes = 1u << 20;

// Reads an invoke in order of cost: the key first, compared with `invoke_key` in constant time
// ("invalid invoke key"), then the command, and only then the arguments, which must be an
// object of at most kMaxArgsBytes, read as strictly as any outside document. Every other
// refusal starts with "invalid message".
std::expected<InvokeMessage, std::string> read_invoke(const PageMessage& message,
                                                      std::string_view invoke_key);

// Replies as the bridge reads them: {"ok": value} or {"error": text}.
std::string reply_value(const json::Ordered& value);
std::string reply_error(std::string_view text);

}  // namespace shell
