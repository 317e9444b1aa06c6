#include "driver_io.h"

#include <gtk/gtk.h>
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

void click_dialog(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  bool clicked = false;
  for (GList* item = toplevels; item != nullptr && !clicked; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      continue;
    }
    GtkDialog* dialog = GTK_DIALOG(item->data);
    std::string shown;
    GList* texts = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* text = texts; text != nullptr; text = text->next) {
      if (GTK_IS_LABEL(text->data) && gtk_widget_get_visible(GTK_WIDGET(text->data))) {
        // On one output line: a line break inside a text is written as \n.
        std::string one_line;
        for (const char* c = gtk_label_get_text(GTK_LABEL(text->data)); *c != '\0'; ++c) {
          one_line += *c == '\n' ? std::string("\\n") : std::string(1, *c);
        }
        shown += "|" + one_line;
      }
    }
    g_list_free(texts);
    std::string buttons;
    GtkWidget* target = nullptr;
    for (int response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
      if (button == nullptr) continue;
      const std::string button_label = gtk_button_get_label(GTK_BUTTON(button));
      buttons += "[" + button_label + "]";
      if (button_label == label) target = button;
    }
    if (target != nullptr) {
      say(std::string("dialog ") + gtk_window_get_title(GTK_WINDOW(dialog)) + shown + "|" + buttons);
      gtk_button_clicked(GTK_BUTTON(target));
      clicked = true;
    }
  }
  g_list_free(toplevels);
  if (!clicked) say("no-dialog");
}

void list_dialogs() {
  std::string line = "dialogs";
  // GTK lists the newest first.
  GList* toplevels = g_list_reverse(gtk_window_list_toplevels());
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data)) continue;
    GtkWindow* dialog = GTK_WINDOW(item->data);
    line += std::string(" [") + gtk_window_get_title(dialog) + "|" +
            (gtk_widget_get_visible(GTK_WIDGET(dialog)) ? "1" : "0") + "|" +
            (gtk_window_get_modal(dialog) ? "1" : "0") + "]";
  }
  g_list_free(toplevels);
  say(line);
}

}  // namespace driver_io
