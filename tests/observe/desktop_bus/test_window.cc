// A plain application window for the compositor tests: `test_window TITLE` shows a window with
// that title under the program name "kelvo-test-window" (its Wayland app_id and, capitalised,
// its X11 class); each line read from standard input becomes its new title. GDK_BACKEND picks
// a native Wayland or an XWayland window. Ends when standard input closes.
#include <gtk/gtk.h>

namespace {

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status != G_IO_STATUS_NORMAL) {
    g_free(line);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_strchomp(line);
  gtk_window_set_title(GTK_WINDOW(data), line);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("kelvo-test-window");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
