// The desktop program (lib::run) with a driver on standard input and output, for the GUI
// tests: everything is the real program; the driver only runs scripts in its page and reports
// what the window does.
//
// Commands (stdin, one a line):
//   js <body>   runs <body> as an async function in the page: "js-ok <json>" or "js-error <text>"
//   post <json> posts the message to the bridge's handler directly ("$KEY" is replaced by the
//               run's invoke key): "js-ok <reply>" or "js-error <text>"
//   info        "info visible=<0|1> xid=0x<window>"
//   view-origin "view-origin <x> <y>": where the page's top-left corner is in the window
//   show        shows the window the way the tray's show item does
//   hide        hides the window the way closing it does while a panel shows the tray icon
//   foreign     shows a page of another origin in the window
//   size <w> <h> resizes the window as a user would drag its edge: "sized"
//   dialog-click <label>  clicks that button of the shown message dialog:
//               "dialog <title>|<texts>|[<buttons>]" or "no-dialog"
//   dialogs     "dialogs [<title>|<shown 0|1>|<modal 0|1>]...": every message dialog, oldest first
//   quit        ends the program the way the tray's quit item does
// Events (stdout): setup cpu-ms=<the process's CPU time so far> (tracking runs; the window comes
// next), loaded <uri>, shown, hidden.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "lib/app.h"
#include "shell/driver_io.h"
#include "shell/app.h"
#include "shell/window.h"

namespace {

using driver_io::say;

shell::App* the_app = nullptr;
std::string invoke_key;
std::string pending_input;

shell::Window* window() { return the_app->window("main"); }

void run_js(const std::string& body) { driver_io::run_page_js(window()->web_view(), body); }

void run_line(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "js") {
    run_js(rest);
  } else if (verb == "post") {
    for (std::size_t at; (at = rest.find("$KEY")) != std::string::npos;) rest.replace(at, 4, invoke_key);
    run_js("return await window.webkit.messageHandlers.kelvo.postMessage(" + rest + ");");
  } else if (verb == "info") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window()->gtk_window()));
    char text[128];
    std::snprintf(text, sizeof text, "info visible=%d xid=0x%lx", window()->is_visible() ? 1 : 0,
                  gdk != nullptr ? GDK_WINDOW_XID(gdk) : 0ul);
    say(text);
  } else if (verb == "view-origin") {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(window()->web_view()), GTK_WIDGET(window()->gtk_window()), 0, 0,
                                     &x, &y);
    say("view-origin " + std::to_string(x) + " " + std::to_string(y));
  } else if (verb == "show") {
    window()->show();
    window()->unminimize();
    window()->focus();
  } else if (verb == "hide") {
    window()->hide();
  } else if (verb == "foreign") {
    WebKitWebView* view = window()->web_view();
    // Stands in for a page that the refused navigation would have shown: the window's
    // navigation policy is taken off first (one handler at a time: GLib disconnects by id
    // alone only from 2.78 on).
    const guint policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    while (const gulong handler =
               g_signal_handler_find(view, G_SIGNAL_MATCH_ID, policy, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_disconnect(view, handler);
    }
    webkit_web_view_load_html(view, "<!doctype html><p>foreign</p>", "http://foreign.example/");
  } else if (verb == "size") {
    int width = 0;
    int height = 0;
    if (std::sscanf(rest.c_str(), "%d %d", &width, &height) != 2) return say("unknown size " + rest);
    gtk_window_resize(window()->gtk_window(), width, height);
    say("sized");
  } else if (verb == "dialog-click") {
    driver_io::click_dialog(rest);
  } else if (verb == "dialogs") {
    driver_io::list_dialogs();
  } else if (verb == "quit") {
    the_app->quit(0);
  } else {
    say("unknown " + verb);
  }
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  char buffer[4096];
  const ssize_t got = ::read(0, buffer, sizeof buffer);
  if (got <= 0) return G_SOURCE_REMOVE;
  pending_input.append(buffer, static_cast<std::size_t>(got));
  for (std::size_t end; (end = pending_input.find('\n')) != std::string::npos;) {
    const std::string line = pending_input.substr(0, end);
    pending_input.erase(0, end + 1);
    if (!line.empty()) run_line(line);
  }
  return G_SOURCE_CONTINUE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  say(std::string("loaded ") + (uri != nullptr ? uri : ""));
}

// Records, from the page's first moment, every state of the day view the page could paint, until
// it shows a total: window.__dayFrames, such as ["none", "pending", "total 30m"].
constexpr const char* kDayFrames = R"(
window.__dayFrames = [];
const observer = new MutationObserver(() => {
  const total = document.querySelector('[data-day-total]');
  const pending = document.querySelector('[data-day-pending]');
  const empty = document.body !== null && document.body.innerText.includes('Nothing tracked');
  const state = (total ? 'total ' + total.textContent : pending ? 'pending' : 'none') + (empty ? ' empty' : '');
  if (window.__dayFrames[window.__dayFrames.length - 1] !== state) window.__dayFrames.push(state);
  if (total) observer.disconnect();
});
observer.observe(document, {subtree: true, childList: true, characterData: true});
)";

void attach(shell::App& app, const std::string& key) {
  the_app = &app;
  invoke_key = key;
  WebKitUserScript* frames = webkit_user_script_new(kDayFrames, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window()->web_view()), frames);
  webkit_user_script_unref(frames);
  g_signal_connect(window()->web_view(), "load-changed", G_CALLBACK(on_load), nullptr);

  GtkWidget* gtk = GTK_WIDGET(window()->gtk_window());
  g_signal_connect(gtk, "show", G_CALLBACK(+[](GtkWidget*, gpointer) { say("shown"); }), nullptr);
  g_signal_connect(gtk, "hide", G_CALLBACK(+[](GtkWidget*, gpointer) { say("hidden"); }), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // "setup" is said when tracking runs, before the window exists; commands are read once it does.
  lib::RunHooks hooks;
  hooks.after_setup = [](shell::App&, const std::string&) {
    // The process's CPU time so far, read at this very point for the benchmark.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    say("setup cpu-ms=" + std::to_string(cpu_ms));
  };
  hooks.window_ready = attach;
  lib::run(argc, argv, std::move(hooks));
}
