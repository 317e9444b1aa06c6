// What the driver programs of the GUI tests (shell_demo, driven_desktop) share: their output,
// one line at a time from any thread, and running a script in their page.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace driver_io {

void say(const std::string& line);

// Runs `body` as an async function in the page; says "js-ok <json>" or "js-error <text>".
void run_page_js(WebKitWebView* view, const std::string& body);

}  // namespace driver_io
