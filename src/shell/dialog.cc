#include "shell/dialog.h"

#include <gtk/gtk.h>

#include <deque>
#include <utility>
#include <vector>

#include "shell/main_thread.h"
#include "shell/window.h"

namespace shell {
namespace {

// Below this a line would hold only a few words: a narrower window gets a wider dialog.
constexpr int kFewestCharsALine = 20;
// The dialog sits inside the window it belongs to, with this much of the window on each side,
// so that a window manager's border around it does not reach past the window.
constexpr int kInsideWindow = 24;

// A request and everyone waiting for its answer: identical requests share one dialog.
struct Request {
  MessageDialog dialog;
  std::vector<std::function<void(bool)>> answers;
};

// The dialog on screen, for the request at the front of the line.
struct Shown {
  GtkWidget* widget = nullptr;
  gpointer parent = nullptr;  // its GtkWindow, cleared by GLib when that goes
  gulong on_parent_show = 0;
  gulong on_parent_hide = 0;
};

// Main thread only. Never destroyed: no static destructor runs under live threads at exit.
std::deque<Request>& line() {
  static auto* requests = new std::deque<Request>;
  return *requests;
}
Shown& shown() {
  static auto* dialog = new Shown;
  return *dialog;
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

// Shows the dialog over its window, modal for it, while that window is shown; otherwise on its
// own, above other windows, so that it is seen.
void place_and_present() {
  Shown& now = shown();
  GtkWindow* dialog = GTK_WINDOW(now.widget);
  auto* parent = static_cast<GtkWindow*>(now.parent);
  const bool over_window = parent != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent));
  const bool moves = gtk_widget_get_visible(now.widget) &&
                     (gtk_window_get_transient_for(dialog) != nullptr) != over_window;
  gtk_window_set_transient_for(dialog, over_window ? parent : nullptr);
  gtk_window_set_modal(dialog, over_window);
  gtk_window_set_keep_above(dialog, !over_window);
  // GTK places a window as it maps it; one already on screen is moved by hand. (Unmapping it to
  // map it again would lose the modal state: GTK tells the window manager of a change in it
  // only while the window is mapped, and still counts it mapped right after the unmap.)
  gtk_window_set_position(dialog, over_window ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  if (moves && over_window) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int own_width = 0;
    int own_height = 0;
    gtk_window_get_position(parent, &x, &y);
    gtk_window_get_size(parent, &width, &height);
    gtk_window_get_size(dialog, &own_width, &own_height);
    gtk_window_move(dialog, x + (width - own_width) / 2, y + (height - own_height) / 2);
  }
  gtk_window_present(dialog);
}

// The window came back: so does the dialog put away with it, and one shown on its own while
// the window was hidden now belongs to it.
void on_parent_show(GtkWidget*, gpointer) {
  if (shown().widget != nullptr) place_and_present();
}

// The window was hidden: the dialog over it goes with it and waits, unanswered, for the window
// to come back. Answering for the user would lose the question (such as whether to restart for
// an update) to a window put away in passing. (A close request from the user does not get this
// far: GTK holds it while the window's modal dialog is up.)
void on_parent_hide(GtkWidget*, gpointer) {
  Shown& now = shown();
  if (now.widget == nullptr || gtk_window_get_transient_for(GTK_WINDOW(now.widget)) == nullptr) return;
  gtk_widget_hide(now.widget);
}

void show_front();

// Ends the shown dialog with this answer, shows the next one waiting and answers every caller
// of the one that ended.
void finish(bool confirmed) {
  Shown& now = shown();
  GtkWidget* widget = std::exchange(now.widget, nullptr);
  if (now.parent != nullptr) {
    g_signal_handler_disconnect(now.parent, now.on_parent_show);
    g_signal_handler_disconnect(now.parent, now.on_parent_hide);
    g_object_remove_weak_pointer(G_OBJECT(now.parent), &now.parent);
  }
  now = Shown{};
  if (widget != nullptr) gtk_widget_destroy(widget);
  std::vector<std::function<void(bool)>> answers = std::move(line().front().answers);
  line().pop_front();
  if (!line().empty()) show_front();
  for (const auto& answer : answers) {
    if (answer) answer(confirmed);
  }
}

void on_response(GtkDialog*, gint response, gpointer) { finish(response == GTK_RESPONSE_ACCEPT); }

// Destroyed without an answer (its window was destroyed with it): answered as closed.
void on_destroy(GtkWidget* widget, gpointer) {
  if (shown().widget == widget) {
    shown().widget = nullptr;
    finish(false);
  }
}

// Makes and shows the dialog for the request at the front of the line.
void show_front() {
  const MessageDialog& request = line().front().dialog;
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

  Shown& now = shown();
  now.widget = dialog;
  GtkWindow* parent = request.parent != nullptr ? request.parent->gtk_window() : nullptr;
  if (parent != nullptr) {
    // Its size as the user left it, also while it is hidden.
    int width = 0;
    gtk_window_get_size(parent, &width, nullptr);
    fit_width(dialog, width - 2 * kInsideWindow);
    now.parent = parent;
    g_object_add_weak_pointer(G_OBJECT(parent), &now.parent);
    now.on_parent_show = g_signal_connect(parent, "show", G_CALLBACK(on_parent_show), nullptr);
    now.on_parent_hide = g_signal_connect(parent, "hide", G_CALLBACK(on_parent_hide), nullptr);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), nullptr);
  place_and_present();
}

}  // namespace

bool show_message(MessageDialog request, std::function<void(bool confirmed)> on_answer) {
  return post_to_main([request = std::move(request), on_answer = std::move(on_answer)]() mutable {
    std::deque<Request>& requests = line();
    Request* same = nullptr;
    for (Request& waiting : requests) {
      if (waiting.dialog == request) same = &waiting;
    }
    if (same != nullptr) {
      same->answers.push_back(std::move(on_answer));
    } else {
      requests.push_back(Request{std::move(request), {}});
      requests.back().answers.push_back(std::move(on_answer));
      if (requests.size() == 1) return show_front();
    }
    // Someone asks again, or asks something else, while a dialog is up: the dialog up is the
    // one to answer first, so it is brought forward; one put away with its hidden window comes
    // back on its own, as a dialog asked for while the window is hidden does.
    place_and_present();
  });
}

}  // namespace shell
