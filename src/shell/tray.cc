#include "shell/tray.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "shell/main_thread.h"
#include "shell/paths.h"
#include "store/folders.h"
#include "store/store.h"

namespace shell {

namespace {

constexpr const char* kSymbolicGrey = "#bebebe";
constexpr const char* kGlyphOnDark = "#E6E9EF";
constexpr const char* kGlyphOnLight = "#2E3440";

// The portal's colour scheme, asked without starting a portal that is not running.
std::optional<std::uint32_t> portal_colour_scheme() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  std::optional<std::uint32_t> scheme;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Read wraps the value once more than ReadOne does.
    while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
      GVariant* inner = g_variant_get_variant(value);
      g_variant_unref(value);
      value = inner;
    }
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      scheme = g_variant_get_uint32(value);
    }
    if (value != nullptr) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return scheme;
}

}  // namespace

bool light_desktop(const ColourScheme& scheme) {
  if (scheme.portal == 1u) return false;
  if (scheme.portal == 2u) return true;
  if (scheme.theme_name.empty()) return false;
  std::string name = scheme.theme_name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("dark") == std::string::npos && name.find("inverse") == std::string::npos;
}

std::string tray_icon_for(std::string_view symbolic_svg, bool light) {
  std::string svg(symbolic_svg);
  const std::string_view grey = kSymbolicGrey;
  const std::string_view tone = light ? kGlyphOnLight : kGlyphOnDark;
  for (std::size_t at = 0; (at = svg.find(grey, at)) != std::string::npos; at += tone.size()) {
    svg.replace(at, grey.size(), tone);
  }
  return svg;
}

ColourScheme read_colour_scheme() {
  ColourScheme scheme;
  scheme.portal = portal_colour_scheme();
  // A theme forced for this program's windows says what the desktop's look is, too.
  if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
    scheme.theme_name = forced;
  } else if (GtkSettings* settings = gtk_settings_get_default()) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    if (name != nullptr) scheme.theme_name = name;
    g_free(name);
  }
  return scheme;
}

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
  const std::string icon_name(context::kTraySymbolicName);
  const std::filesystem::path icon = dir / (icon_name + ".svg");

  std::string failure;
  const bool ran = run_on_main([&] {
    const std::string drawn = tray_icon_for(self->options.icon_svg, light_desktop(read_colour_scheme()));
    if (!store::write_file_atomic(icon, drawn)) {
      failure = "cannot write " + icon.string();
      return;
    }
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
