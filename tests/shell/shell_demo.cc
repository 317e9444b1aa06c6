// A small program over the shell, driven by shell_gui_test through its standard input and
// output, one line each way.
//
//   shell_demo [--page test|app] [--hidden] [--tray] [--data <folder>]
//
// --page test serves a small test page; --page app serves the embedded web UI with canned
// answers. The window is shown at setup unless --hidden. Commands (stdin):
//   js <body>        runs <body> as an async function in the page: "js-ok <json>" or
//                    "js-error <text>"
//   emit <event> <payload json> | show | hide | info | foreign | tray-state
//   tray <json {title, tooltip, items}> | dialog <json {title, message, confirm, cancel, parent}>
//   dialog-click <button label> | dialogs | quit
//   labels           "labels <text>|<text>...": the texts of the labels the window shows
//                    (line feeds as \n)
//   release          lets every held command answer: a "day" command for the date "hold"
//                    waits on the pool until then
// Events (stdout): setup, loaded <uri>, shown, hidden, second-launch, exit,
//   command <name> <args json> main=<0|1>, policy <kind> <uri>, tray-host <0|1>,
//   tray-click <id>, dialog-answer <0|1>.
#include <gdk/gdkx.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "driver_io.h"
#include "base/json.h"
#include "engine/snapshot.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/main_thread.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace {

using driver_io::say;

constexpr const char* kInvokeKey = "TEST-KEY-0123456789a";

constexpr const char* kTestPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>shell test</title>
<link rel="icon" href="data:,"></head>
<body style="margin:0">
<div id="drag" data-kelvo-drag style="height:60px;background:#86A2FF"><button id="button">b</button></div>
<div id="block" style="margin:40px;width:200px;height:200px;background:#E8A33D"></div>
<script src="test.js"></script>
</body></html>
)";

constexpr const char* kTestScript = "window.pageScriptRan = true;\n";

constexpr const char* kTestPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'none'";

// Added after the bridge, for every page: records policy violations from the start.
constexpr const char* kViolationRecorder =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation', (e) => "
    "window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));";

struct Demo {
  std::string page = "test";
  bool hidden = false;
  bool with_tray = false;
  shell::App* app = nullptr;
  std::unique_ptr<shell::Tray> tray;
  std::string pending;  // stdin bytes not yet ending in a line feed
  std::string data_dir;  // the web view's storage; none: in memory

  shell::Window* window() const { return app->window("main"); }
};

Demo demo;

// Held commands wait for the driver's "release".
std::mutex hold_mutex;
std::condition_variable hold_released;
bool released = false;

std::expected<json::Ordered, std::string> handle_command(std::string_view name,
                                                         const json::Ordered& args) {
  say("command " + std::string(name) + " " + json::write(args) +
      " main=" + (shell::on_main_thread() ? "1" : "0"));
  if (name == "state") {
    if (demo.page == "app") {
      engine::Snapshot snapshot;
      snapshot.version = "0.0.0-test";
      snapshot.platform = engine::kPlatform;
      return engine::to_json(snapshot);
    }
    return json::Ordered{{"page", demo.page}};
  }
  if (name == "day") {
    const json::Ordered* date = json::optional(args, "date");
    if (date == nullptr || !date->is_string()) {
      return std::unexpected("invalid args `date` for command `day`: missing text");
    }
    if (demo.page == "app") return json::Ordered::array();
    if (*date == "hold") {
      std::unique_lock lock(hold_mutex);
      hold_released.wait(lock, [] { return released; });
    }
    return *date;
  }
  if (name == "blocks") return std::unexpected("not-connected");
  return nullptr;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    say(std::string("loaded ") + (uri != nullptr ? uri : ""));
  }
}

gboolean policy_hook(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 3) return TRUE;
  auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  say(std::string("policy ") +
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new-window " : "navigation ") +
      (uri != nullptr ? uri : ""));
  return TRUE;
}

void info() {
  GtkWindow* gtk = demo.window()->gtk_window();
  int width = 0;
  int height = 0;
  gtk_window_get_size(gtk, &width, &height);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  const unsigned long xid = gdk != nullptr ? GDK_WINDOW_XID(gdk) : 0;
  GList* toplevels = gtk_window_list_toplevels();
  int visible_toplevels = 0;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++visible_toplevels;
  }
  g_list_free(toplevels);
  const char* uri = webkit_web_view_get_uri(demo.window()->web_view());
  char line[512];
  std::snprintf(line, sizeof line, "info visible=%d width=%d height=%d xid=0x%lx toplevels=%d uri=%s",
                demo.window()->is_visible() ? 1 : 0, width, height, xid, visible_toplevels,
                uri != nullptr ? uri : "");
  say(line);
}

void collect_labels(GtkWidget* widget, gpointer data) {
  auto* texts = static_cast<std::string*>(data);
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (text.empty()) return;
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "\\n");
    *texts += (texts->empty() ? "" : "|") + text;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), collect_labels, data);
  }
}

void update_tray(const std::string& text) {
  auto model = json::parse_strict(text);
  if (!model || !demo.tray) return say("tray-error");
  std::optional<std::string> title;
  if ((*model)["title"].is_string()) title = (*model)["title"].get<std::string>();
  std::vector<shell::TrayItem> items;
  for (const auto& entry : (*model)["items"]) {
    if (entry.value("separator", false)) {
      items.push_back(shell::TrayItem::line());
    } else {
      items.push_back(shell::TrayItem{entry.value("id", ""), entry.value("label", ""),
                                      entry.value("enabled", true), false});
    }
  }
  demo.tray->update(title, (*model)["tooltip"].get<std::string>(), items);
  say("tray-updated");
}

void run_line(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  shell::Window* window = demo.window();
  if (verb == "js") {
    driver_io::run_page_js(window->web_view(), rest);
  } else if (verb == "emit") {
    const std::size_t split = rest.find(' ');
    window->emit(rest.substr(0, split), split == std::string::npos ? "null" : rest.substr(split + 1));
  } else if (verb == "show") {
    window->show();
  } else if (verb == "hide") {
    window->hide();
  } else if (verb == "info") {
    info();
  } else if (verb == "foreign") {
    // Stands in for a page that the refused navigation would have shown.
    WebKitWebView* view = window->web_view();
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    while (const gulong handler = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, signal, 0,
                                                        nullptr, nullptr, nullptr)) {
      g_signal_handler_disconnect(view, handler);
    }
    webkit_web_view_load_html(view, "<!doctype html><p>foreign</p>", "http://foreign.example/");
  } else if (verb == "labels") {
    std::string texts;
    collect_labels(GTK_WIDGET(window->gtk_window()), &texts);
    say("labels " + texts);
  } else if (verb == "release") {
    {
      std::lock_guard lock(hold_mutex);
      released = true;
    }
    hold_released.notify_all();
  } else if (verb == "tray-state") {
    say(std::string("tray-state host=") + (demo.tray && demo.tray->host_available() ? "1" : "0"));
  } else if (verb == "tray") {
    update_tray(rest);
  } else if (verb == "dialog") {
    auto request = json::parse_strict(rest);
    if (!request) return say("dialog-error");
    shell::MessageDialog dialog;
    dialog.title = (*request)["title"].get<std::string>();
    dialog.message = (*request)["message"].get<std::string>();
    if ((*request).contains("confirm")) dialog.confirm = (*request)["confirm"].get<std::string>();
    if ((*request).contains("cancel")) dialog.cancel = (*request)["cancel"].get<std::string>();
    if ((*request).value("parent", false)) dialog.parent = window;
    shell::show_message(dialog, [](bool confirmed) {
      say(std::string("dialog-answer ") + (confirmed ? "1" : "0"));
    });
    shell::post_to_main([] { say("dialog-shown"); });
  } else if (verb == "dialog-click") {
    driver_io::click_dialog(rest);
  } else if (verb == "dialogs") {
    driver_io::list_dialogs();
  } else if (verb == "quit") {
    demo.app->quit(0);
  } else {
    say("unknown " + verb);
  }
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  // One read per wake-up: the watch says there is something, so this does not block.
  char buffer[4096];
  const ssize_t got = ::read(0, buffer, sizeof buffer);
  if (got <= 0) return G_SOURCE_REMOVE;  // the driver has gone
  demo.pending.append(buffer, static_cast<std::size_t>(got));
  std::size_t end;
  while ((end = demo.pending.find('\n')) != std::string::npos) {
    const std::string line = demo.pending.substr(0, end);
    demo.pending.erase(0, end + 1);
    if (!line.empty()) run_line(line);
  }
  return G_SOURCE_CONTINUE;
}

std::optional<context::Asset> test_asset(std::string_view key) {
  if (key == "/index.html") return context::Asset{kTestPage, "text/html; charset=utf-8"};
  if (key == "/test.js") return context::Asset{kTestScript, "text/javascript"};
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hidden") demo.hidden = true;
    if (arg == "--tray") demo.with_tray = true;
    if (arg == "--page" && i + 1 < argc) demo.page = argv[++i];
    if (arg == "--data" && i + 1 < argc) demo.data_dir = argv[++i];
  }

  shell::WindowOptions window;
  window.invoke_key = kInvokeKey;
  window.on_command = handle_command;
  if (!demo.data_dir.empty()) window.data_dir = demo.data_dir;
  if (demo.page == "test") {
    window.get_asset = test_asset;
    window.page_policy = [](std::string_view) { return std::string(kTestPolicy); };
  }

  shell::AppOptions options;
  options.main_window = std::move(window);
  options.setup = [](shell::App& app) -> std::expected<void, std::string> {
    if (app.window("main") != nullptr) return std::unexpected("the window came before setup");
    if (demo.with_tray) {
      shell::TrayOptions tray;
      tray.tooltip = "kelvo";
      tray.on_click = [](const std::string& id) { say("tray-click " + id); };
      tray.on_host_changed = [](bool available) {
        say(std::string("tray-host ") + (available ? "1" : "0"));
      };
      auto made = shell::Tray::create(std::move(tray));
      if (!made) return std::unexpected(made.error());
      demo.tray = std::move(*made);
    }
    return {};
  };
  options.window_ready = [](shell::App& app) {
    shell::Window* main_window = app.window("main");
    if (main_window == nullptr) {
      say("no window");
      return;
    }
    WebKitWebView* view = main_window->web_view();
    WebKitUserScript* recorder = webkit_user_script_new(
        kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           recorder);
    webkit_user_script_unref(recorder);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                    gpointer) -> gboolean {
                       say(std::string("load-failed ") + uri + " " + error->message);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                               policy_hook, nullptr, nullptr);
    GtkWidget* gtk = GTK_WIDGET(main_window->gtk_window());
    g_signal_connect(gtk, "show", G_CALLBACK(+[](GtkWidget*, gpointer) { say("shown"); }), nullptr);
    g_signal_connect(gtk, "hide", G_CALLBACK(+[](GtkWidget*, gpointer) { say("hidden"); }), nullptr);

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                   nullptr);

    say("setup");
    if (!demo.hidden) {
      main_window->show();
      main_window->unminimize();
      main_window->focus();
    }
  };
  options.on_second_launch = [](shell::App& app) {
    say("second-launch");
    if (shell::Window* main_window = app.window("main")) {
      main_window->show();
      main_window->unminimize();
      main_window->focus();
    }
  };
  options.on_exit = [](shell::App&) { say("exit"); };

  shell::App app(std::move(options));
  demo.app = &app;
  const int status = app.run(argc, argv);
  std::fflush(stdout);
  std::_Exit(status);
}
