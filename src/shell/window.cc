#include "shell/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <utility>

#include "context/permissions.h"
#include "shell/ipc.h"
#include "shell/main_thread.h"

namespace shell {

std::string_view bridge_script_template() noexcept;  // bridge.js, compiled in

namespace {

constexpr const char* kScheme = "kelvo";
constexpr const char* kMessageHandler = "kelvo";
constexpr const char* kKeyPlaceholder = "__KELVO_INVOKE_KEY__";
constexpr int kPoolThreads = 16;
constexpr double kMemoryCheckSeconds = 300;

template <typename T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree<char>>;

std::string bridge_script(const std::string& key) {
  std::string script(bridge_script_template());
  const std::size_t at = script.find(kKeyPlaceholder);
  if (at != std::string::npos) {
    script.replace(at, std::string_view(kKeyPlaceholder).size(),
                   json::write(json::Ordered(key)));
  }
  return script;
}

GdkRGBA to_rgba(std::uint32_t rgba) {
  return GdkRGBA{static_cast<double>((rgba >> 24) & 0xFFu) / 255.0,
                 static_cast<double>((rgba >> 16) & 0xFFu) / 255.0,
                 static_cast<double>((rgba >> 8) & 0xFFu) / 255.0,
                 static_cast<double>(rgba & 0xFFu) / 255.0};
}

// The web process measures its memory by reading its whole memory map, every 30 s by default;
// one small page grows slowly, so a look every few minutes is enough.
WebKitMemoryPressureSettings* page_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryCheckSeconds);
  return settings;
}

GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The frame the configuration asks for. "overlay": no title bar of the window manager's and no
// title text; GTK decorates the window itself (client-side), and a header bar in the page's
// colour, no higher than the window buttons (close, minimise, maximise at its left), sits above
// the page, so that the buttons show over its top-left corner. The bar keeps what a title bar
// does natively (dragging it moves the window, a double click maximises it, a right click opens
// the window manager's menu); GTK's frame keeps resizing at the edges, and the window manager
// still manages the window (its keyboard shortcuts). The title stays the window's name for
// task bars and window lists. Any other style: the window manager's own title bar.
void dress_frame(GtkWindow* gtk, const context::WindowConfig& config, const GdkRGBA& background) {
  gtk_window_set_title(gtk, std::string(config.title).c_str());
  if (config.title_bar_style != "overlay") return;
  GtkWidget* bar = gtk_header_bar_new();
  GtkHeaderBar* header = GTK_HEADER_BAR(bar);
  gtk_header_bar_set_show_close_button(header, TRUE);
  gtk_header_bar_set_decoration_layout(header, "close,minimize,maximize:");
  // GTK gives the window the title of its header bar: the bar keeps the window's name, which the
  // custom title widget below keeps from being drawn.
  gtk_header_bar_set_title(header, std::string(config.title).c_str());
  if (config.hidden_title) {
    // An empty widget in the title's place: the bar draws no title text.
    gtk_header_bar_set_custom_title(header, gtk_label_new(nullptr));
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "kelvo-frame");
  GtkCssProvider* css = gtk_css_provider_new();
  GText colour(gdk_rgba_to_string(&background));
  const std::string rules =
      std::string("headerbar.kelvo-frame { min-height: 0; padding: 3px 8px; border: none;"
                  " box-shadow: none; background: ") +
      colour.get() +
      "; }"
      " headerbar.kelvo-frame button.titlebutton { min-width: 20px; min-height: 20px;"
      " padding: 1px; margin: 0 2px; }"
      " headerbar.kelvo-frame button.titlebutton image { -gtk-icon-transform: scale(0.8); }";
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_window_get_screen(gtk), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_show_all(bar);
  gtk_window_set_titlebar(gtk, bar);
}

// The page's message as WebKit hands it over: a copy of the page's object, made for this
// process. Members are read only when asked for.
class JscMessage final : public PageMessage {
 public:
  explicit JscMessage(JSCValue* value) : value_(value) {}

  std::optional<std::string> text(std::string_view name) const override {
    JSCValue* member = property(name);
    if (member == nullptr) return std::nullopt;
    std::optional<std::string> out;
    if (jsc_value_is_string(member)) {
      // As bytes, so that a NUL inside the text is kept and compared.
      GBytes* bytes = jsc_value_to_string_as_bytes(member);
      if (bytes != nullptr) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out = std::string(data != nullptr ? data : "", size);
        g_bytes_unref(bytes);
      }
    }
    g_object_unref(member);
    return out;
  }

  std::optional<std::string> json(std::string_view name) const override {
    JSCValue* member = property(name);
    if (member == nullptr) return std::string();
    std::optional<std::string> out;
    if (jsc_value_is_undefined(member) || jsc_value_is_null(member)) {
      out = std::string();
    } else if (GText text(jsc_value_to_json(member, 0)); text) {
      out = std::string(text.get());
    } else {
      // Too deep to write, say: the failure is ours to report, not the context's to keep.
      jsc_context_clear_exception(jsc_value_get_context(member));
    }
    g_object_unref(member);
    return out;
  }

 private:
  JSCValue* property(std::string_view name) const {
    if (!jsc_value_is_object(value_)) return nullptr;
    return jsc_value_object_get_property(value_, std::string(name).c_str());
  }

  JSCValue* value_;
};

// A script message waiting for its answer, with the JavaScript context its value came in.
// Both are referenced; they are let go on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

// One invoke of a program command on its way through the pool. The pool thread touches
// nothing of the pending reply: it only carries it back to the main thread.
struct PoolJob {
  Window::Impl* window;
  std::string command;
  json::Ordered args;
  PendingReply pending;
};

// WebKit keeps one JavaScript context of its own for the values of script messages and of
// their replies: every message's value belongs to it, and a reply's value is read with it. A
// reply value must therefore be made in that context and no other; a value of another context
// (another virtual machine) is read across two heaps, which corrupts both. WebKit replaces the
// context once it has gone unused for ten seconds, so the context of a message is still the
// current one only while messages keep coming: within this time of the newest one.
constexpr gint64 kContextStillCurrentUs = 5 * G_USEC_PER_SEC;

// A web process that dies is replaced, but not in a loop. A page that kills its process as it
// loads dies again within a second; one that hangs each time is ended about six seconds after
// each load while shown. Either gives three deaths well within a minute, while a process lost
// now and then (a crash, the memory limit) is always replaced.
constexpr std::size_t kDeathsToGiveUp = 3;
constexpr gint64 kDeathsWithinUs = 60 * G_USEC_PER_SEC;
// How long a web process may leave a shown window without an answer before it is ended, and
// how often the window asks.
constexpr gint64 kUnansweredUs = 5 * G_USEC_PER_SEC;
constexpr guint kAnswerWatchMs = 1000;

// In the window in place of the view, once its web process has been given up.
std::string view_stopped_text() {
  // The tray's own words, so that the user finds the item.
  return "The window's view stopped working.\nTracking goes on.\n\n"
         "To get the view back, choose Quit kelvo in the tray menu,\nthen start kelvo again.";
}

}  // namespace

struct Window::Impl {
  WindowOptions options;
  std::string label;
  Window* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  GThreadPool* pool = nullptr;
  std::function<void(Window&)> close_handler;
  // The context of the newest message and when it came (monotonic clock): WebKit's context
  // for script values while that is recent.
  JSCContext* newest_context = nullptr;
  gint64 newest_at = 0;
  // Where the window was when it was last hidden. GTK lets the window manager place a window
  // anew each time it is mapped; a window shown again goes back where the user left it.
  std::optional<std::pair<int, int>> left_at;
  // While set, the web view is drawn fully transparent (the window's ground shows). A web
  // view shown again (after a hide or from its minimised state) first draws the picture it kept
  // from before, numbers of then, until the page paints again; the veil hides that picture
  // until the page has painted.
  unsigned veil = 0;  // which veil is on: a later show puts on a new one
  // The page is being loaded again in a new web process: the veil stays on until it painted.
  bool reloading = false;
  // The page has loaded in the current web process (which has started and answered then).
  bool page_loaded = false;
  // When web processes died lately (monotonic clock), within kDeathsWithinUs of the newest.
  std::deque<gint64> deaths;
  // Given up: a label stands in the view's place, and no web process is started again.
  bool view_stopped = false;
  // While the window is shown: the watch on its web process answering, the question asked of
  // the page (which one, since when; 0: none waiting), and since when WebKit has found the
  // process not responding (0: it responds).
  guint answer_watch = 0;
  unsigned question = 0;
  gint64 ask_since = 0;
  gint64 unanswered_since = 0;

  void hide() {
    if (gtk_widget_get_visible(window)) {
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(window), &x, &y);
      left_at = {x, y};
    }
    gtk_widget_hide(window);
  }

  // Before a window that was hidden is shown again: asks for its last place, which GTK then
  // tells the window manager as a position the user chose, so that it is not placed elsewhere;
  // and veils the view until the page has painted since.
  void prepare_show_again() {
    if (gtk_widget_get_visible(window) || !left_at) return;
    gtk_window_move(GTK_WINDOW(window), left_at->first, left_at->second);
    put_on_veil();
  }

  void put_on_veil() {
    if (view_stopped) return;
    gtk_widget_set_opacity(GTK_WIDGET(view), 0);
    const unsigned which = ++veil;
    struct Lift {
      Impl* impl;
      unsigned which;
    };
    // A hidden page runs no animation frames: the first one comes once the page is shown, in
    // its first painting since; the second, once that painting has been handed over.
    static constexpr const char* kPaintedSince =
        "return await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
    webkit_web_view_call_async_javascript_function(
        view, kPaintedSince, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Lift> lift(static_cast<Lift*>(data));
          // Painted, or the page can no longer say (gone, replaced): either way the view shows
          // what it has now.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr) g_object_unref(value);
          if (lift->which == lift->impl->veil) lift->impl->lift_veil();
        },
        new Lift{this, which});
  }

  void lift_veil() { gtk_widget_set_opacity(GTK_WIDGET(view), 1); }

  // A window given back from its minimised state is shown again too, by whatever means.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0) {
      static_cast<Impl*>(data)->put_on_veil();
    }
    return FALSE;
  }

  // A new document paints afresh; the page that was to say so has gone with the old one. One
  // loaded again after its process died stays veiled until it has painted (once the window is
  // shown, when it is hidden): the view keeps the dead process's last picture until then.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      ++impl->veil;
      if (!impl->reloading) impl->lift_veil();
    } else if (event == WEBKIT_LOAD_FINISHED) {
      impl->page_loaded = true;
      if (!impl->reloading) return;
      impl->reloading = false;
      impl->put_on_veil();
    }
  }

  // The web process died: crashed, killed, over its memory limit or ended by us. Its page is
  // loaded again in a new one at once, shown or hidden, unless processes die too often.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::fprintf(stderr, "kelvo: the window's web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                       : "no longer answering");
    impl->forget_question();
    impl->page_loaded = false;
    const gint64 now = g_get_monotonic_time();
    impl->deaths.push_back(now);
    while (now - impl->deaths.front() > kDeathsWithinUs) impl->deaths.pop_front();
    if (impl->deaths.size() >= kDeathsToGiveUp) return impl->stop_view();
    gtk_widget_set_opacity(GTK_WIDGET(impl->view), 0);
    ++impl->veil;
    impl->reloading = true;
    impl->load_page();
  }

  void load_page() {
    const std::string start = std::string(kPageOrigin) + "/";
    webkit_web_view_load_uri(view, start.c_str());
  }

  // The window shows a plain note in place of the view. The view is kept (the window holds a
  // reference of its own) but loads nothing more, so no web process is started for it again.
  void stop_view() {
    std::fprintf(stderr, "kelvo: the window's web process died %zu times within %lld s; its view "
                         "is not loaded again\n",
                 deaths.size(), static_cast<long long>(kDeathsWithinUs / G_USEC_PER_SEC));
    view_stopped = true;
    reloading = false;
    ++veil;
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
    GtkWidget* note = gtk_label_new(view_stopped_text().c_str());
    gtk_label_set_justify(GTK_LABEL(note), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_selectable(GTK_LABEL(note), FALSE);
    for (auto* set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end,
                             gtk_widget_set_margin_top, gtk_widget_set_margin_bottom}) {
      set_margin(note, 24);
    }
    gtk_container_add(GTK_CONTAINER(window), note);
    gtk_widget_show(note);
  }

  // A web process that has stopped answering (stopped, stuck in a loop) is ended once the
  // window has shown it so for kUnansweredUs, and replaced as a dead one. While the window is
  // shown the page is asked a trivial question now and then; WebKit's own finding (a request
  // of its that went unanswered, such as the user's input) counts as well. A hidden window
  // leaves the process be: nobody sees it, and the next show asks at once.
  void watch_answering() {
    if (answer_watch != 0 || view_stopped || !gtk_widget_get_visible(window)) return;
    forget_question();
    check_answering();
    answer_watch = g_timeout_add(kAnswerWatchMs, +[](gpointer data) -> gboolean {
      auto* impl = static_cast<Impl*>(data);
      if (impl->view_stopped || !gtk_widget_get_visible(impl->window)) {
        impl->answer_watch = 0;
        return G_SOURCE_REMOVE;
      }
      impl->check_answering();
      return G_SOURCE_CONTINUE;
    }, this);
  }

  void check_answering() {
    const gint64 now = g_get_monotonic_time();
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      unanswered_since = 0;
    } else if (unanswered_since == 0) {
      unanswered_since = now;
    }
    // A page still loading is not asked: starting its process may take a while.
    if (ask_since == 0 && page_loaded) {
      ask_since = now;
      const unsigned asked = ++question;
      struct Question {
        Impl* impl;
        unsigned which;
      };
      webkit_web_view_evaluate_javascript(
          view, "0", -1, nullptr, nullptr, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Question> asked_one(static_cast<Question*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value != nullptr) g_object_unref(value);
            // Answered, or failed because the process is gone: either way not waiting.
            if (asked_one->which == asked_one->impl->question) asked_one->impl->ask_since = 0;
          },
          new Question{this, asked});
    }
    const bool silent = ask_since != 0 && now - ask_since >= kUnansweredUs;
    const bool unresponsive = unanswered_since != 0 && now - unanswered_since >= kUnansweredUs;
    if (silent || unresponsive) {
      std::fprintf(stderr, "kelvo: the window's web process has not answered for %lld s; ending it\n",
                   static_cast<long long>(kUnansweredUs / G_USEC_PER_SEC));
      webkit_web_view_terminate_web_process(view);
    }
  }

  // A question left unanswered by a process that is gone, or asked while hidden, is forgotten.
  void forget_question() {
    ++question;
    ask_since = 0;
    unanswered_since = 0;
  }

  std::string index_key() const { return "/" + std::string(options.config.url); }

  void note_context(JSCContext* js) {
    g_object_ref(js);
    if (newest_context != nullptr) g_object_unref(newest_context);
    newest_context = js;
    newest_at = g_get_monotonic_time();
  }

  // Replies travel as JSON text, which the bridge reads back. Main thread; the pending reply is
  // let go here.
  void answer(PendingReply pending, std::string text) {
    if (newest_context != nullptr && g_get_monotonic_time() - newest_at < kContextStillCurrentUs) {
      // The message's own context, or the one that has replaced it while its command ran.
      return answer_in(newest_context, pending, text);
    }
    // No message for a while: WebKit may have let its context go. A value WebKit has just
    // handed over belongs to the one it uses now.
    struct Refresh {
      Impl* impl;
      PendingReply pending;
      std::string text;
    };
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Refresh> refresh(static_cast<Refresh*>(data));
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value == nullptr) {
            // The page is gone or stuck; WebKit answers the message itself when it is let go.
            return release(refresh->pending);
          }
          refresh->impl->note_context(jsc_value_get_context(value));
          g_object_unref(value);
          refresh->impl->answer_in(refresh->impl->newest_context, refresh->pending, refresh->text);
        },
        new Refresh{this, pending, std::move(text)});
  }

  static void answer_in(JSCContext* js, PendingReply pending, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    release(pending);
  }

  static void release(PendingReply pending) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::optional<std::string> key = asset_key(uri != nullptr ? uri : "", index_key());
    std::optional<context::Asset> asset;
    if (key) asset = options.get_asset(*key);

    std::string body = asset ? std::move(asset->bytes) : std::string();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    if (asset) {
      const std::string mime(asset->mime);
      const std::string bare = mime.substr(0, mime.find(';'));
      webkit_uri_scheme_response_set_status(response, 200, nullptr);
      webkit_uri_scheme_response_set_content_type(response, bare.c_str());
    } else {
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string policy = options.page_policy(key ? *key : index_key());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    if (asset) soup_message_headers_append(headers, "Content-Type", std::string(asset->mime).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  bool showing_own_page() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_own_page(uri);
  }

  // Every message is answered, at once or when its command has run.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    note_context(js);
    const PendingReply pending{reply, JSC_CONTEXT(g_object_ref(js))};
    // The cheap checks first: the page's origin, then the key; the arguments are read last.
    if (!showing_own_page()) return answer(pending, reply_error("origin not allowed"));
    auto message = read_invoke(JscMessage(value), options.invoke_key);
    if (!message) return answer(pending, reply_error(message.error()));
    const auto command =
        context::allowed_command(message->command, context::Caller{label, true});
    if (!command) {
      return answer(pending, reply_error("command " + message->command + " not allowed"));
    }
    switch (*command) {
      case context::Command::event_listen:
      case context::Command::event_unlisten: {
        const json::Ordered* event = json::optional(message->args, "event");
        if (event == nullptr || !event->is_string()) {
          return answer(pending, reply_error("invalid args `event` for command `" +
                                           message->command + "`: a text is required"));
        }
        return answer(pending, reply_value(nullptr));
      }
      case context::Command::window_start_dragging:
        start_dragging();
        return answer(pending, reply_value(nullptr));
      case context::Command::window_toggle_maximize:
        if (gtk_window_is_maximized(GTK_WINDOW(window))) {
          gtk_window_unmaximize(GTK_WINDOW(window));
        } else {
          gtk_window_maximize(GTK_WINDOW(window));
        }
        return answer(pending, reply_value(nullptr));
      default:
        break;
    }
    if (!options.on_command) return answer(pending, reply_error("command not handled"));
    auto* job = new PoolJob{this, std::move(message->command), std::move(message->args), pending};
    g_thread_pool_push(pool, job, nullptr);
  }

  void start_dragging() {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr || !gtk_widget_get_visible(window)) return;
    // Only while the primary button is down: a move started without a press would keep the
    // pointer grabbed until some later release.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gtk_widget_get_window(window), nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
  }

  static void run_job(gpointer data, gpointer /*pool_data*/) {
    std::unique_ptr<PoolJob> job(static_cast<PoolJob*>(data));
    std::string text;
    try {
      auto result = job->window->options.on_command(job->command, job->args);
      text = result ? reply_value(*result) : reply_error(result.error());
    } catch (const std::exception& e) {
      text = reply_error(std::string("command failed: ") + e.what());
    }
    Impl* impl = job->window;
    const PendingReply pending = job->pending;
    // When the loop has ended the reply is dropped with the process.
    post_to_main([impl, pending, text = std::move(text)] { impl->answer(pending, text); });
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && is_own_page(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
};

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Window::Impl*>(data)->serve(request);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Window::Impl*>(data)->on_message(value, reply);
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Window::Impl*>(data);
  if (impl->close_handler) {
    impl->close_handler(*impl->owner);
  } else {
    impl->hide();
  }
  return TRUE;  // the window is never destroyed by a close request
}

}  // namespace

std::unique_ptr<Window> Window::create(WindowOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->label = std::string(impl->options.config.label);
  Impl* self = impl.get();
  const context::WindowConfig& config = self->options.config;

  // The web view's process, storage and scheme.
  WebKitWebsiteDataManager* data =
      self->options.data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new(
                "base-data-directory", self->options.data_dir.c_str(), "base-cache-directory",
                (self->options.cache_dir.empty() ? self->options.data_dir / "cache"
                                                 : self->options.cache_dir)
                    .c_str(),
                nullptr);
  WebKitMemoryPressureSettings* memory = page_memory_settings();
  self->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  data, "memory-pressure-settings", memory,
                                                  nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // One local page: nothing to cache between loads.
  webkit_web_context_set_cache_model(self->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(self->context), kScheme);
  webkit_web_context_register_uri_scheme(self->context, kScheme, serve_request, self, nullptr);

  // The bridge: a script for the top frame of the own origin, and its message handler.
  self->content = webkit_user_content_manager_new();
  const std::string script = bridge_script(self->options.invoke_key);
  const std::string origin_pattern = std::string(kPageOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(self->content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(self->content, "script-message-with-reply-received::kelvo",
                   G_CALLBACK(on_script_message), self);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      self->content, kMessageHandler, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page is a few flat panels: painted on the CPU it shows sooner, and the web process
  // keeps no GL context and compositor around while the window is hidden.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context,
                                            "user-content-manager", self->content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(self->view);
  const GdkRGBA background = to_rgba(config.background_rgba);
  webkit_web_view_set_background_color(self->view, &background);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), self);
  g_signal_connect(self->view, "create", G_CALLBACK(refuse_new_view), self);
  g_signal_connect(self->view, "load-changed", G_CALLBACK(Impl::on_load_changed), self);
  g_signal_connect(self->view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_terminated),
                   self);

  // The window itself: hidden, the configured size and minimum, the page's colour behind it.
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(self->window);
  GtkWindow* gtk = GTK_WINDOW(self->window);
  dress_frame(gtk, config, background);
  gtk_window_set_default_size(gtk, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  GText colour(gdk_rgba_to_string(&background));
  const std::string rule = std::string("window { background-color: ") + colour.get() + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(self->window),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (GdkPixbuf* icon = pixbuf_from_png(self->options.icon_png)) {
    gtk_window_set_icon(gtk, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  gtk_widget_show(GTK_WIDGET(self->view));
  g_signal_connect(self->window, "delete-event", G_CALLBACK(on_delete), self);
  g_signal_connect(self->window, "window-state-event", G_CALLBACK(Impl::on_window_state), self);
  g_signal_connect_after(self->window, "show", G_CALLBACK(+[](GtkWidget*, gpointer owner) {
                           static_cast<Impl*>(owner)->watch_answering();
                         }),
                         self);

  self->pool = g_thread_pool_new(Impl::run_job, nullptr, kPoolThreads, FALSE, nullptr);

  self->load_page();

  std::unique_ptr<Window> window(new Window(std::move(impl)));
  window->impl_->owner = window.get();
  return window;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // Commands still on the pool may hold the window: it lives until the process ends, and the
  // toolkit objects go with the toolkit.
  (void)impl_.release();
}

const std::string& Window::label() const { return impl_->label; }

void Window::show() {
  run_on_main([impl = impl_.get()] {
    impl->prepare_show_again();
    gtk_widget_show(impl->window);
  });
}

void Window::unminimize() {
  run_on_main([impl = impl_.get()] { gtk_window_deiconify(GTK_WINDOW(impl->window)); });
}

void Window::focus() {
  run_on_main([impl = impl_.get()] {
    impl->prepare_show_again();
    gtk_window_present(GTK_WINDOW(impl->window));
  });
}

void Window::hide() {
  run_on_main([impl = impl_.get()] { impl->hide(); });
}

bool Window::is_visible() const {
  bool visible = false;
  run_on_main([&] { visible = gtk_widget_get_visible(impl_->window); });
  return visible;
}

void Window::set_close_handler(std::function<void(Window&)> handler) {
  run_on_main([&] { impl_->close_handler = std::move(handler); });
}

void Window::emit(std::string event, std::string payload_json) {
  post_to_main([impl = impl_.get(), event = std::move(event),
                payload = std::move(payload_json)] {
    // A hidden page is not woken: it asks for what it shows once it is shown again.
    if (!gtk_widget_get_visible(impl->window) || !impl->showing_own_page()) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    static constexpr const char* kDeliver =
        "if (window.__kelvo) window.__kelvo.__deliver(event, payload);";
    webkit_web_view_call_async_javascript_function(impl->view, kDeliver, -1,
                                                   g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  });
}

GtkWindow* Window::gtk_window() const { return GTK_WINDOW(impl_->window); }
WebKitWebView* Window::web_view() const { return impl_->view; }

}  // namespace shell
