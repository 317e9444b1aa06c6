// The program's window: a web view showing the embedded page from kelvo://app/, and the bridge
// through which that page calls the native side.
//
// The page is served from the asset table with its content security policy as a response
// header. The bridge script (bridge.js) is injected into the top frame of that origin only.
// Every invoke must carry the run's invoke key (compared in constant time) and come while the
// view shows the own origin; its command must be on the allow-list (context/permissions.h).
// The program's own commands then run on a blocking pool and answer with a JSON value or an
// error text; the shell answers event subscriptions and window dragging itself. Every answer
// is made on the main thread, in the JavaScript context WebKit reads it with (the one the
// messages come in); the program makes no JavaScript context of its own. Navigation away from
// the origin and new windows are refused. Closing the window hides it.
//
// The window outlives its web process: one that dies (a crash, the memory limit) is replaced
// and the page loaded again at once, shown or hidden; one that leaves the shown window without
// an answer for 5 s is ended and replaced the same way. Until the new page has painted, the
// window shows its plain colour, never the dead page's last picture. At the third death within
// a minute no process is started again: a plain note in the window says how to get the view
// back. Replies owed to a page that has gone reach nobody.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.h"
#include "context/config.h"
#include "base/json.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Runs one of the program's own commands ("state", "day", "blocks", "act") on a thread of the
// blocking pool, never on the main thread. `args` is the invoke's argument object. The value
// resolves the page's promise; the error text rejects it.
using CommandHandler = std::function<std::expected<json::Ordered, std::string>(
    std::string_view command, const json::Ordered& args)>;

struct WindowOptions {
  context::WindowConfig config = context::config().main_window;
  std::string invoke_key;  // an invoke that does not carry exactly this key is rejected
  CommandHandler on_command;
  // Where the page comes from; by default the embedded table and its policy.
  std::function<std::optional<context::Asset>(std::string_view key)> get_asset =
      context::get_asset;
  std::function<std::string(std::string_view key)> page_policy = context::page_policy;
  std::string_view icon_png = context::window_icon_png();
  // The web view's storage (local storage and the like) and cache. Empty: kept in memory only.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

class Window {
 public:
  // Creates the window hidden and starts loading the page. Main thread, inside App's start-up.
  static std::unique_ptr<Window> create(WindowOptions options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const;

  // Window requests; from any thread (they run on the main thread, the caller waits). A window
  // shown again comes back where it was when it was hidden (by hide() or a close request).
  void show();
  void unminimize();
  void focus();
  void hide();
  bool is_visible() const;

  // Replaces what a close request does (by default: hide). Runs on the main thread; the window
  // stays open unless the handler hides it or ends the program.
  void set_close_handler(std::function<void(Window&)> handler);

  // Sends `event` with a JSON payload to the page's listeners. From any thread; does not wait.
  // While the window is hidden nothing is sent: the page does nothing until it is shown, and
  // then reads the state afresh itself.
  void emit(std::string event, std::string payload_json);

  // For tests on the main thread: the toolkit objects.
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
