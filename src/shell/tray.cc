#include "shell/tray.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>

#include "shell/main_thread.h"
#include "shell/paths.h"
#include "store/folders.h"
#include "store/store.h"

namespace shell {
struct Tray::Impl {
  TrayOptions options;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::atomic<bool> host{false};

  struct Click {
    Impl* tray;
    std::string id;
  };

  static gboolean deliver_click(gpointer data) {
    auto* click = static_cast<Click*>(data);
    if (click->tray->options.on_click) click->tray->options.on_click(click->id);
    return G_SOURCE_REMOVE;
  }

  static void free_click(gpointer data) { delete static_cast<Click*>(data); }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kelvo-id"));
    // Handled once the menu's own signal has returned.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_click,
                    new Click{static_cast<Impl*>(data), id != nullptr ? id : ""}, free_click);
  }

  static void on_connection(AppIndicator*, gboolean connected, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->host = connected != FALSE;
    if (self->options.on_host_changed) self->options.on_host_changed(connected != FALSE);
  }

  void set_menu(const std::vector<TrayItem>& items) {
    GtkWidget* fresh = gtk_menu_new();
    for (const TrayItem& entry : items) {
      GtkWidget* item = nullptr;
      if (entry.separator) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        g_object_set_data_full(G_OBJECT(item), "kelvo-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fresh), item);
    }
    gtk_widget_show_all(fresh);
    // The indicator owns its menu: setting a new one releases (and so destroys) the old one.
    app_indicator_set_menu(indicator, GTK_MENU(fresh));
    menu = fresh;
  }
};

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(TrayOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* self = impl.get();

  std::filesystem::path dir = self->options.icon_dir;
  if (dir.empty()) {
    if (auto runtime = runtime_dir()) {
      dir = *runtime / self->options.id;
    } else if (auto cache = cache_home()) {
      dir = *cache / self->options.id;
    } else {
      return std::unexpected(cache.error());
    }
  }
  if (const std::error_code error = store::make_private_dirs(dir)) {
    return std::unexpected("cannot create " + dir.string() + ": " + error.message());
  }
  const std::string icon_name = self->options.id + "-tray";
  const std::filesystem::path icon = dir / (icon_name + ".png");
  if (!store::write_file_atomic(icon, std::string(self->options.icon_png))) {
    return std::unexpected("cannot write " + icon.string());
  }

  std::string failure;
  const bool ran = run_on_main([&] {
    // Without a StatusNotifier host, the indicator falls back to a GtkStatusIcon, an X11 tray
    // icon: on any other display it has no widget and only prints GTK criticals.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
      klass->fallback = nullptr;
      g_type_class_unref(klass);
    }
    self->indicator = app_indicator_new_with_path(self->options.id.c_str(), icon_name.c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                  dir.c_str());
    if (self->indicator == nullptr) {
      failure = "cannot create the tray icon";
      return;
    }
    g_signal_connect(self->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(Impl::on_connection), self);
    app_indicator_set_title(self->indicator, self->options.tooltip.c_str());
    self->set_menu({});
    app_indicator_set_status(self->indicator, APP_INDICATOR_STATUS_ACTIVE);
  });
  if (!ran) return std::unexpected("the event loop is not running");
  if (!failure.empty()) return std::unexpected(failure);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
  // Clicks may still be queued for the main thread: the icon lives until the process ends.
  (void)impl_.release();
}

bool Tray::update(const std::optional<std::string>& title, const std::string& tooltip,
                  const std::vector<TrayItem>& menu) {
  return run_on_main([&] {
    Impl& self = *impl_;
    app_indicator_set_label(self.indicator, title ? title->c_str() : "", "");
    app_indicator_set_title(self.indicator, tooltip.c_str());
    self.set_menu(menu);
  });
}

bool Tray::host_available() const { return impl_->host.load(); }

}  // namespace shell
