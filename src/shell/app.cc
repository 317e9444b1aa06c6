#include "shell/app.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "shell/look.h"
#include "shell/main_thread.h"
#include "shell/paths.h"
#include "shell/toolkit_env.h"
#include "store/folders.h"

namespace shell {
namespace {

enum class Lock { held, busy, unavailable };

std::optional<std::filesystem::path> instance_lock_path(const std::string& identifier) {
  if (auto runtime = runtime_dir()) return *runtime / (identifier + ".lock");
  if (auto data = app_data_dir(identifier)) {
    (void)store::make_private_dirs(*data);
    return *data / "instance.lock";
  }
  return std::nullopt;
}

// The per-user instance lock; the descriptor stays open (and the lock held) until the
// process ends. The holder writes its note into the file.
Lock take_instance_lock(const std::string& identifier, const std::string& note) {
  const auto path = instance_lock_path(identifier);
  if (!path) return Lock::unavailable;
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Lock::unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Lock::busy : Lock::unavailable;
  }
  if (::ftruncate(fd, 0) == 0 && !note.empty()) {
    (void)!::pwrite(fd, note.data(), note.size(), 0);
  }
  return Lock::held;
}

// The running instance's note, read from its lock file (the lock is advisory: reading needs
// none). Only its first line, and no more than a few kilobytes.
std::optional<std::string> running_instance_note(const std::string& identifier) {
  const auto path = instance_lock_path(identifier);
  if (!path) return std::nullopt;
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) return std::nullopt;
  std::string note(buffer, static_cast<std::size_t>(got));
  note = note.substr(0, note.find('\n'));
  return note;
}

// The toolkit ends the process when the display connection breaks, without a hook on Wayland
// and after its own handler on X11. The program's last work runs first, once, and the process
// then ends with status 1 as the toolkit would end it.
std::function<void()> display_lost_hook;

void run_display_lost_hook() {
  if (!display_lost_hook) return;
  auto hook = std::move(display_lost_hook);  // once, even if the hook itself trips over the display
  display_lost_hook = nullptr;
  hook();
}

[[noreturn]] void end_without_display() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// X11: Xlib calls one process-wide handler when a connection breaks; the toolkit's is kept and
// called after ours.
XIOErrorHandler toolkit_io_error_handler = nullptr;

int on_display_io_error(Display* display) {
  run_display_lost_hook();
  if (toolkit_io_error_handler) return toolkit_io_error_handler(display);
  end_without_display();
}

// Wayland: the toolkit's event source reads the display's socket and, on a hang-up or an error,
// ends the process at once. This source watches the same socket at a higher priority: GLib then
// neither checks nor prepares the toolkit's source in a cycle where this one is ready, so the loss
// is seen here first, both when the loop wakes for it and when it arrives while the loop is busy.
struct WaylandWatch {
  GSource source;
  GPollFD socket;
  wl_display* display;
};

bool wayland_lost(WaylandWatch& watch) {
  if (wl_display_get_error(watch.display) != 0) return true;
  pollfd now{watch.socket.fd, 0, 0};
  return ::poll(&now, 1, 0) > 0 && (now.revents & (POLLHUP | POLLERR)) != 0;
}

gboolean wayland_watch_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return wayland_lost(*reinterpret_cast<WaylandWatch*>(source));
}

gboolean wayland_watch_check(GSource* source) {
  auto& watch = *reinterpret_cast<WaylandWatch*>(source);
  return (watch.socket.revents & (G_IO_HUP | G_IO_ERR)) != 0 || wl_display_get_error(watch.display) != 0;
}

gboolean wayland_watch_dispatch(GSource*, GSourceFunc, gpointer) {
  run_display_lost_hook();
  end_without_display();
}

GSourceFuncs wayland_watch_funcs = {wayland_watch_prepare, wayland_watch_check, wayland_watch_dispatch,
                                    nullptr, nullptr, nullptr};

void watch_wayland_display(wl_display* display) {
  GSource* source = g_source_new(&wayland_watch_funcs, sizeof(WaylandWatch));
  auto& watch = *reinterpret_cast<WaylandWatch*>(source);
  watch.display = display;
  watch.socket.fd = wl_display_get_fd(display);
  watch.socket.events = G_IO_HUP | G_IO_ERR;  // not G_IO_IN: the toolkit reads the events
  g_source_add_poll(source, &watch.socket);
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_name(source, "kelvo display loss");
  g_source_attach(source, nullptr);
  g_source_unref(source);  // the main context keeps it to the end
}

void watch_display_loss(std::function<void()> hook) {
  if (!hook) return;
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    display_lost_hook = std::move(hook);
    toolkit_io_error_handler = XSetIOErrorHandler(&on_display_io_error);
  } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
    display_lost_hook = std::move(hook);
    watch_wayland_display(gdk_wayland_display_get_wl_display(display));
  }
}

}  // namespace

struct App::Impl {
  AppOptions options;
  App* owner = nullptr;
  GtkApplication* app = nullptr;
  // Set once on the main thread after setup, read from any thread; never destroyed (worker
  // threads may hold it to the end).
  std::atomic<Window*> window{nullptr};
  bool local_activation_seen = false;
  bool setup_failed = false;
  bool duplicate = false;  // another instance holds the per-user lock
  std::atomic<int> exit_code{0};

  static void on_startup(GApplication* application, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->duplicate) return;
    // The toolkit's start-up set its own class (capitalised); windows carry ours exactly.
    gdk_set_program_class(self->options.program_class.c_str());
    apply_program_look(gtk_settings_get_default());
    // Hidden windows and a tray alone keep the program running; only quit() ends it.
    g_application_hold(application);
    watch_display_loss(self->options.on_display_lost);
    if (self->options.setup) {
      auto result = self->options.setup(*self->owner);
      if (!result) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
        self->setup_failed = true;
        self->exit_code = 1;
        g_application_quit(application);
        return;
      }
    }
    if (self->options.main_window) {
      self->window.store(Window::create(std::move(*self->options.main_window)).release(),
                         std::memory_order_release);
      self->options.main_window.reset();
    }
    if (self->options.window_ready) self->options.window_ready(*self->owner);
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The first activation is this launch's own; later ones come from second launches.
    if (!self->local_activation_seen) {
      self->local_activation_seen = true;
      return;
    }
    if (self->options.on_second_launch) self->options.on_second_launch(*self->owner);
  }

  // The first stop signal ends the loop as quit() does; with its watch gone a second one
  // takes the default action, so a stuck exit can still be ended.
  static gboolean on_stop_signal(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->exit_code = 0;
    g_application_quit(G_APPLICATION(self->app));
    return G_SOURCE_REMOVE;
  }

  static void on_shutdown(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->duplicate) return;
    if (!self->setup_failed && self->options.on_exit) self->options.on_exit(*self->owner);
    end_main_loop();
  }
};

App::App(AppOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->owner = this;
}

App::~App() {
  // The toolkit objects are left to the end of the process: worker threads may still hold the
  // window.
  (void)impl_.release();
}

int App::run(int argc, char** argv) {
  Impl& self = *impl_;
  char* program = argc > 0 && argv != nullptr ? argv[0] : nullptr;
  char fallback[] = "kelvo";
  char* args[] = {program != nullptr ? program : fallback, nullptr};

  // The observer thread reads the idle time and decodes titles on an Xlib connection of its
  // own while GTK uses another on this thread. Xlib's shared state (locale converters, extension
  // lists) is guarded only after XInitThreads, which must precede every other Xlib call.
  XInitThreads();
  keep_toolkit_off_gl();
  g_set_prgname(self.options.program_class.c_str());
  gdk_set_program_class(self.options.program_class.c_str());
  if (!g_application_id_is_valid(self.options.application_id.c_str())) {
    std::fprintf(stderr, "error while building kelvo Desktop: invalid application id %s\n",
                 self.options.application_id.c_str());
    return 1;
  }
  self.app = gtk_application_new(self.options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(self.app, "startup", G_CALLBACK(Impl::on_startup), &self);
  g_signal_connect(self.app, "activate", G_CALLBACK(Impl::on_activate), &self);
  g_signal_connect(self.app, "shutdown", G_CALLBACK(Impl::on_shutdown), &self);

  // Registering emits "startup" in the first instance, which runs setup and creates the
  // window: the lock is taken before, and work for the main thread is accepted from then on.
  self.duplicate =
      take_instance_lock(self.options.application_id, self.options.instance_note) == Lock::busy;
  begin_main_loop();
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(self.app), nullptr, &error)) {
    std::fprintf(stderr, "error while building kelvo Desktop: %s\n",
                 error != nullptr ? error->message : "");
    g_clear_error(&error);
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(self.app))) {
    // Hands over to the running instance (its window is shown) and ends.
    g_application_run(G_APPLICATION(self.app), 1, args);
    if (self.options.on_handed_over) {
      self.options.on_handed_over(running_instance_note(self.options.application_id));
    }
    return 0;
  }
  if (self.duplicate) {
    std::fprintf(stderr, "kelvo: already running (the running instance could not be reached)\n");
    return 0;
  }

  // The end of a session (SIGTERM, SIGHUP) or Ctrl-C in a terminal ends the loop like the
  // tray's quit, so the exit work (on_exit) runs instead of the process dying mid-stride.
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(stop, Impl::on_stop_signal, &self);
  g_application_run(G_APPLICATION(self.app), 1, args);
  return self.exit_code;
}

void App::quit(int code) {
  impl_->exit_code = code;
  post_to_main([impl = impl_.get()] { g_application_quit(G_APPLICATION(impl->app)); });
}

Window* App::window(std::string_view label) const {
  Window* window = impl_->window.load(std::memory_order_acquire);
  if (window != nullptr && window->label() == label) return window;
  return nullptr;
}

}  // namespace shell
