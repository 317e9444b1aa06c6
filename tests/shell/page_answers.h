// Reading what a driven program (shell_demo, driven_desktop) answers to a "js" or "post" line.
#pragma once

#include <chrono>
#include <string>

#include "desktop_session.h"
#include "base/json.h"

namespace shell_test {

// Defines `until(() => condition)` for a page script: it waits with the page's own timers (the
// driver's deadline bounds the wait).
inline constexpr const char* kUntil =
    "const until = (f) => new Promise((r) => { const t = () => (f() ? r() : setTimeout(t, 20)); "
    "t(); });";

// The JSON text of the result, or "error: <text>" (also when no answer comes within `limit`).
std::string page_answer(Program& program, std::chrono::milliseconds limit = std::chrono::seconds(60));

// An answer's JSON value; a failure is added to the running test when it is not JSON.
json::Ordered answer_json(const std::string& answer);

}  // namespace shell_test
