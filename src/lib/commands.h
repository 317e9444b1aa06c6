// The four commands the page invokes: "state", "day", "blocks" and "act". Each answers with a
// JSON value or rejects with a text; an argument that is missing or of the wrong kind rejects
// with "invalid args `<key>` for command `<command>`: " and the reader's message.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "lib/actions.h"

namespace lib {

using Reply = std::expected<json::Ordered, std::string>;

// The snapshot as the "state" reply; publishes a pending change.
json::Ordered cmd_state(engine::Shared& shared, std::int64_t now);

// The spans of the local day "date" (a text that is no day key gives []); publishes a pending
// change.
Reply cmd_day(engine::Shared& shared, const json::Ordered& args, std::int64_t now);

// The service's blocks of the day "date", or the error text.
Reply cmd_blocks(const engine::ActionContext& context, const json::Ordered& args);

// Reads "action" and runs it; null once it has returned, whatever happened inside.
Reply cmd_act(const engine::ActionContext& context, const json::Ordered& args);

// Routes one of the four commands; any other name is refused. Runs on the calling thread (the
// shell's blocking pool).
Reply invoke(const engine::ActionContext& context, std::string_view command,
             const json::Ordered& args);

}  // namespace lib
