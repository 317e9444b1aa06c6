#include "shell/dialog.h"

#include <gtk/gtk.h>

#include "shell/main_thread.h"
#include "shell/window.h"

namespace shell {
namespace {

// Below this a line would hold only a few words: a narrower window gets a wider dialog.
constexpr int kFewestCharsALine = 20;
// The dialog sits inside the window it belongs to, with this much of the window on each side,
// so that a window manager's border around it does not reach past the window.
constexpr int kInsideWindow = 24;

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

// Narrows the dialog's text until the dialog is no wider than `width`: GTK lets a message
// dialog's text run to 60 characters a line, wider than the window it belongs to.
void fit_width(GtkWidget* dialog, int width) {
  GList* texts = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (int chars = 58;; chars -= 2) {
    int natural = 0;
    gtk_widget_get_preferred_width(dialog, nullptr, &natural);
    if (natural <= width || chars < kFewestCharsALine) break;
    for (GList* text = texts; text != nullptr; text = text->next) {
      if (GTK_IS_LABEL(text->data)) gtk_label_set_max_width_chars(GTK_LABEL(text->data), chars);
    }
  }
  g_list_free(texts);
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
    // One title, the window's, which the window manager's title bar shows; inside, the message
    // alone, in the text's ordinary weight (GTK sets a message dialog's plain text in bold, as a
    // heading, and leaves text given as markup as it is). Escaped: no markup is read from it.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(request.kind), GTK_BUTTONS_NONE, nullptr);
    gchar* text = g_markup_escape_text(request.message.c_str(), -1);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), text);
    g_free(text);
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.cancel) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel->c_str(), GTK_RESPONSE_REJECT);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.confirm.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWindow* parent = request.parent != nullptr ? request.parent->gtk_window() : nullptr;
    if (parent != nullptr) {
      // Its size as the user left it, also while it is hidden.
      int width = 0;
      gtk_window_get_size(parent, &width, nullptr);
      fit_width(dialog, width - 2 * kInsideWindow);
    }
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
