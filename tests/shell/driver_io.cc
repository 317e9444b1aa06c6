#include "driver_io.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <mutex>

namespace driver_io {
namespace {

std::mutex output_mutex;

void on_js_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    say(std::string("js-error ") + (error != nullptr ? error->message : "?"));
    g_clear_error(&error);
    return;
  }
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  say(std::string("js-ok ") + (text != nullptr ? text : "null"));
  g_free(text);
  g_object_unref(value);
}

}  // namespace

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void run_page_js(WebKitWebView* view, const std::string& body) {
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_js_done, nullptr);
}

}  // namespace driver_io
