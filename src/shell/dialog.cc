#include "shell/dialog.h"

#include <gtk/gtk.h>

#include "shell/main_thread.h"
#include "shell/window.h"

namespace shell {
namespace {

struct Pending {
  std::function<void(bool)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::function<void(bool)> on_answer = std::move(pending->on_answer);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (on_answer) on_answer(response == GTK_RESPONSE_ACCEPT);
}

GtkMessageType message_type(MessageDialog::Kind kind) {
  switch (kind) {
    case MessageDialog::Kind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageDialog::Kind::error:
      return GTK_MESSAGE_ERROR;
    case MessageDialog::Kind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

bool show_message(MessageDialog request, std::function<void(bool confirmed)> on_answer) {
  return post_to_main([request = std::move(request), on_answer = std::move(on_answer)]() mutable {
    // The texts are set as plain text: no markup is read from them.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(request.kind), GTK_BUTTONS_NONE, "%s",
                                               request.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.cancel) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel->c_str(), GTK_RESPONSE_REJECT);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.confirm.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWindow* parent = request.parent != nullptr ? request.parent->gtk_window() : nullptr;
    if (parent != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent))) {
      gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
      gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new Pending{std::move(on_answer)});
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

}  // namespace shell
