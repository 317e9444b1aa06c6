// What the driver programs of the GUI tests (shell_demo, driven_desktop) share: their output,
// one line at a time from any thread, running a script in their page, and answering a dialog.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace driver_io {

void say(const std::string& line);

// Runs `body` as an async function in the page; says "js-ok <json>" or "js-error <text>".
void run_page_js(WebKitWebView* view, const std::string& body);

// Clicks the button with that label in the shown message dialog that has one, after saying
// "dialog <window title>|<each text the dialog shows, |-separated, line breaks as \n>|[<button>]..."; says
// "no-dialog" when none has it. Main thread.
void click_dialog(const std::string& label);

// Says "dialogs" and, for each message dialog the program has (shown or not), " [<window
// title>|<shown 0|1>|<modal 0|1>]", in the order they were made. Main thread.
void list_dialogs();

}  // namespace driver_io
