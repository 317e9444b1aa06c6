#include "observe/desktop_bus/gnome.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "observe/desktop_bus/bus.h"
#include "observe/desktop_bus/embedded.h"
#include "observe/desktop_bus/window_report.h"

namespace observe {
namespace {

using desktop_bus::Bus;
using desktop_bus::VariantPtr;
using desktop_bus::WindowReport;

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kReporterPath = "/org/kelvo/FrontWindow";
constexpr const char* kReporterInterface = "org.kelvo.FrontWindow";
constexpr const char* kExtensionsPath = "/org/gnome/Shell";
constexpr const char* kExtensionsInterface = "org.gnome.Shell.Extensions";
// An extension's state as GNOME Shell publishes it: 1 is enabled (called "active" from 45 on);
// every other state (disabled, error, out of date, uninstalled…) runs none of its code.
constexpr double kExtensionEnabled = 1;
constexpr int kCallTimeoutMs = 1000;
// While the extension does not answer, it is asked again this often (in polls, one a second):
// on GNOME's X11 session, or after a Shell restart, it can appear without a new login.
constexpr int kRetryPolls = 10;

class GnomeWindowSource final : public WindowSource {
 public:
  explicit GnomeWindowSource(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {
    Bus::Scope scope(*bus_);
    cancellable_ = g_cancellable_new();
    changed_ = g_dbus_connection_signal_subscribe(
        bus_->connection(), kShellName, kReporterInterface, "Changed", kReporterPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &GnomeWindowSource::on_changed, this, nullptr);
    // The extension cannot always say that it stopped (it failed, or its folder went): GNOME
    // Shell says so for it.
    state_changed_ = g_dbus_connection_signal_subscribe(
        bus_->connection(), kShellName, kExtensionsInterface, "ExtensionStateChanged",
        kExtensionsPath, kGnomeExtensionUuid, G_DBUS_SIGNAL_FLAGS_NONE,
        &GnomeWindowSource::on_state_changed, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_->connection(), kShellName,
                                            G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &GnomeWindowSource::on_appeared,
                                            &GnomeWindowSource::on_vanished, this, nullptr);
    // The first answer now, so that the first cycle already sees.
    VariantPtr reply(bus_->call_sync(kShellName, kReporterPath, kReporterInterface, "Report",
                                     nullptr, G_VARIANT_TYPE("(s)"), kCallTimeoutMs));
    if (reply) take(reply.get());
  }

  ~GnomeWindowSource() override {
    g_cancellable_cancel(cancellable_);
    g_bus_unwatch_name(watch_);
    g_dbus_connection_signal_unsubscribe(bus_->connection(), changed_);
    g_dbus_connection_signal_unsubscribe(bus_->connection(), state_changed_);
    bus_->dispatch();
    g_object_unref(cancellable_);
  }

  bool available() override {
    poll();
    return report_.has_value();
  }

  std::optional<ToplevelWindow> focused() override {
    poll();
    if (!report_) return std::nullopt;
    return report_->focused;
  }

  std::vector<ToplevelWindow> windows() override {
    poll();
    if (!report_) return {};
    return report_->windows;
  }

 private:
  void poll() {
    Bus::Scope scope(*bus_);
    bus_->dispatch();
    if (!report_ && shell_present_ && !asking_ && ++polls_without_ >= kRetryPolls) ask();
  }

  void ask() {
    polls_without_ = 0;
    asking_ = true;
    g_dbus_connection_call(bus_->connection(), kShellName, kReporterPath, kReporterInterface,
                           "Report", nullptr, G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_,
                           &GnomeWindowSource::on_reply, this);
  }

  // A report in a "(s)" tuple. An empty text is the extension's last word as it is switched
  // off: nothing is known from then on. Any other text that is no report leaves the last one in
  // place.
  void take(GVariant* tuple) {
    const gchar* json = nullptr;
    g_variant_get(tuple, "(&s)", &json);
    if (json[0] == '\0') {
      report_.reset();
    } else if (auto report = desktop_bus::parse_window_report(json)) {
      report_ = std::move(*report);
    }
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    VariantPtr reply = desktop_bus::finish_call(source, result, &cancelled);
    if (cancelled) return;
    auto* self = static_cast<GnomeWindowSource*>(data);
    self->asking_ = false;
    if (!reply) {
      // No such object or method: the extension is not loaded (any more).
      self->report_.reset();
      return;
    }
    self->take(reply.get());
  }

  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    static_cast<GnomeWindowSource*>(data)->take(parameters);
  }

  // Our extension's new state: anything but enabled means its reports stop; enabled, it is
  // asked at once rather than at the next retry.
  static void on_state_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    auto* self = static_cast<GnomeWindowSource*>(data);
    const gchar* uuid = nullptr;
    VariantPtr info;
    {
      GVariant* dict = nullptr;
      g_variant_get(parameters, "(&s@a{sv})", &uuid, &dict);
      info.reset(dict);
    }
    if (std::strcmp(uuid, kGnomeExtensionUuid) != 0) return;
    double state = 0;
    if (!g_variant_lookup(info.get(), "state", "d", &state)) return;
    if (state != kExtensionEnabled) {
      self->report_.reset();
    } else if (!self->asking_) {
      self->ask();
    }
  }

  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GnomeWindowSource*>(data);
    self->shell_present_ = true;
    if (!self->asking_) self->ask();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<GnomeWindowSource*>(data);
    self->shell_present_ = false;
    self->report_.reset();
  }

  std::unique_ptr<Bus> bus_;
  GCancellable* cancellable_ = nullptr;
  guint changed_ = 0;
  guint state_changed_ = 0;
  guint watch_ = 0;
  bool shell_present_ = false;
  bool asking_ = false;
  int polls_without_ = 0;
  std::optional<WindowReport> report_;
};

// Writes a whole file, replacing what was there; the reason on failure.
std::optional<std::string> write_file(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return std::strerror(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::filesystem::path data_home() {
  if (const char* xdg = g_getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  return std::filesystem::path(g_get_home_dir()) / ".local" / "share";
}

// The running Shell's major version, or none.
std::optional<int> running_shell_major() {
  auto bus = Bus::connect_session();
  if (!bus) return std::nullopt;
  VariantPtr reply(bus->call_sync(kShellName, "/org/gnome/Shell",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"),
                                  G_VARIANT_TYPE("(v)"), kCallTimeoutMs));
  if (!reply) return std::nullopt;
  VariantPtr value;
  {
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    value.reset(inner);
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  const char* text = g_variant_get_string(value.get(), nullptr);
  int major = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, major);
  if (ec != std::errc{} || ptr == text) return std::nullopt;
  return major;
}

// Adds the extension to GNOME's enabled extensions (and takes it off the disabled ones).
std::optional<std::string> enable_in_settings() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.shell", TRUE) : nullptr;
  if (!schema) return "GNOME Shell's settings are not installed on this computer.";
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);

  auto edit = [&](const char* key, bool present) {
    gchar** old = g_settings_get_strv(settings, key);
    std::vector<const gchar*> list;
    for (gchar** p = old; *p; ++p) {
      if (std::strcmp(*p, kGnomeExtensionUuid) != 0) list.push_back(*p);
    }
    if (present) list.push_back(kGnomeExtensionUuid);
    list.push_back(nullptr);
    const bool ok = g_settings_set_strv(settings, key, list.data());
    g_strfreev(old);
    return ok;
  };
  const bool ok = edit("disabled-extensions", false) && edit("enabled-extensions", true);
  const bool user_extensions_off = g_settings_get_boolean(settings, "disable-user-extensions");
  g_settings_sync();
  g_object_unref(settings);
  if (!ok) return "GNOME's extension settings could not be changed.";
  if (user_extensions_off) {
    return "GNOME has extensions turned off. Turn on \"Use Extensions\" in the Extensions app, "
           "then log out and in again.";
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<WindowSource> make_gnome_window_source() {
  auto bus = Bus::connect_session();
  if (!bus || !bus->has_owner(kShellName)) return nullptr;
  return std::make_unique<GnomeWindowSource>(std::move(bus));
}

std::optional<std::map<std::string, std::string>> gnome_extension_files(int shell_major) {
  if (shell_major < 43) return std::nullopt;
  const bool modules = shell_major >= 45;
  // The versions the form is known to load on, and the running one.
  std::vector<int> versions;
  if (modules) {
    for (int v = 45; v <= 49; ++v) versions.push_back(v);
  } else {
    versions = {43, 44};
  }
  if (std::find(versions.begin(), versions.end(), shell_major) == versions.end()) {
    versions.push_back(shell_major);
  }
  std::string list;
  for (int v : versions) list += (list.empty() ? "\"" : ", \"") + std::to_string(v) + "\"";

  std::map<std::string, std::string> files;
  files["metadata.json"] =
      std::string("{\n  \"uuid\": \"") + kGnomeExtensionUuid +
      "\",\n  \"name\": \"kelvo front window\",\n"
      "  \"description\": \"Tells kelvo which window is in front and its title, so that it "
      "can track your time on Wayland. Nothing leaves this computer unless kelvo is "
      "connected.\",\n"
      "  \"shell-version\": [" + list + "]\n}\n";
  std::string script;
  if (modules) {
    script =
        "import GLib from 'gi://GLib';\n"
        "import Gio from 'gi://Gio';\n"
        "import Meta from 'gi://Meta';\n"
        "import Shell from 'gi://Shell';\n"
        "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n\n";
    script += desktop_bus::kGnomeReporterJs;
    script +=
        "\nexport default class KelvoFrontWindow extends Extension {\n"
        "    enable() {\n"
        "        this._reporter = new FrontWindowReporter();\n"
        "        this._reporter.enable();\n"
        "    }\n\n"
        "    disable() {\n"
        "        this._reporter.disable();\n"
        "        this._reporter = null;\n"
        "    }\n"
        "}\n";
  } else {
    script = "const {GLib, Gio, Meta, Shell} = imports.gi;\n\n";
    script += desktop_bus::kGnomeReporterJs;
    script +=
        "\n/* exported init */\n"
        "function init() {\n"
        "    return new FrontWindowReporter();\n"
        "}\n";
  }
  files["extension.js"] = std::move(script);
  return files;
}

std::expected<std::filesystem::path, std::string> write_gnome_extension(
    const std::filesystem::path& data_home, int shell_major) {
  auto files = gnome_extension_files(shell_major);
  if (!files) {
    return std::unexpected("This GNOME version (" + std::to_string(shell_major) +
                           ") is older than kelvo's extension supports (43).");
  }
  const auto folder = data_home / "gnome-shell" / "extensions" / kGnomeExtensionUuid;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Could not create " + folder.string() + ": " + ec.message());
  for (const auto& [name, text] : *files) {
    if (auto error = write_file(folder / name, text)) {
      return std::unexpected("Could not write " + (folder / name).string() + ": " + *error);
    }
  }
  return folder;
}

std::expected<std::filesystem::path, std::string> install_gnome_extension() {
  const auto major = running_shell_major();
  if (!major) return std::unexpected("GNOME Shell is not running in this session.");
  auto folder = write_gnome_extension(data_home(), *major);
  if (!folder) return folder;
  if (auto error = enable_in_settings()) return std::unexpected(*error);
  return folder;
}

}  // namespace observe
