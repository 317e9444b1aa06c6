#include "observe/wayland/session.h"

#include <cstdlib>
#include <utility>

#include "observe/desktop_bus/gnome.h"
#include "observe/desktop_bus/kwin.h"
#include "observe/desktop_bus/mutter_idle.h"
#include "observe/observer.h"
#include "observe/steps.h"
#include "observe/wayland/source_readings.h"
#include "observe/wayland/wayland_sources.h"
#include "observe/x11/x11_readings.h"

namespace observe {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool mentions(const std::string& desktop, std::string_view name) {
  return desktop.find(name) != std::string::npos;
}

constexpr const char* kNothingTracked = " Nothing is tracked meanwhile.";

// Which of the readers of the front window a session has, for what its notice says.
enum class WindowReader { Other, Kwin, GnomeShell };

std::string window_missing(const SessionEnvironment& env, WindowReader reader) {
  if (reader == WindowReader::Kwin) {
    // The script was loaded once; it is gone or KWin does not answer.
    return std::string("kelvo cannot see the front window: KWin is not running kelvo's window "
                       "script (it was unloaded, or KWin does not answer). kelvo loads it again "
                       "as soon as KWin takes it; if this stays, log out and back in.") +
           kNothingTracked;
  }
  if (reader == WindowReader::GnomeShell || mentions(env.desktop, "GNOME")) {
    return std::string("kelvo cannot see the front window until its GNOME Shell extension is "
                       "on: in Settings, under \"Allow window titles\", press \"Open System "
                       "Settings\" to install and enable it, then log out and back in.") +
           kNothingTracked;
  }
  if (mentions(env.desktop, "KDE")) {
    return std::string("kelvo cannot see the front window: KWin's scripting is not on the "
                       "session bus. Start kelvo inside your Plasma session.") +
           kNothingTracked;
  }
  return std::string("kelvo cannot see the front window: this Wayland compositor offers no "
                     "list of its windows (wlroots' foreign toplevel list, KWin scripting or "
                     "GNOME Shell). Log in to an X11 session to track your time.") +
         kNothingTracked;
}

std::string idle_missing() {
  return std::string("kelvo cannot tell when you are away: this Wayland compositor offers no "
                     "idle notification (ext-idle-notify, KDE's idle protocol or GNOME's idle "
                     "monitor). Log in to an X11 session to track your time.") +
         kNothingTracked;
}

std::unique_ptr<Readings> wayland_readings(const SessionEnvironment& env) {
  wayland::SourceReadings::Options options;
  auto connection = wayland::Connection::open(env.wayland_display);
  if (!connection) {
    const std::string text =
        "kelvo cannot connect to the Wayland display \"" + env.wayland_display +
        "\". Start kelvo inside your desktop session." + kNothingTracked;
    options.window_missing = text;
    options.idle_missing = text;
    return std::make_unique<wayland::SourceReadings>(std::move(options));
  }
  // The front window: wlroots' list, else KWin's script, else our GNOME Shell extension (chosen
  // while GNOME Shell is on the bus, even before the extension loads, so that it is read once
  // it does). Idle time: input idle where the compositor tells it (ext-idle-notify's input
  // notification, else Mutter's idle monitor), else the idle that idle inhibitors hold off.
  WindowReader reader = WindowReader::Other;
  options.window = wayland::make_wlroots_window_source(connection);
  if (!options.window) {
    options.window = make_kwin_window_source();
    if (options.window) reader = WindowReader::Kwin;
  }
  if (!options.window) {
    options.window = make_gnome_window_source();
    if (options.window) reader = WindowReader::GnomeShell;
  }
  if (connection->has_input_idle()) {
    options.idle = wayland::make_protocol_idle_source(connection, kIdleThresholdSeconds);
  }
  if (!options.idle) options.idle = make_mutter_idle_source(kIdleThresholdSeconds);
  if (!options.idle) {
    options.idle = wayland::make_protocol_idle_source(connection, kIdleThresholdSeconds);
  }
  options.window_missing = window_missing(env, reader);
  options.idle_missing = idle_missing();
  return std::make_unique<wayland::SourceReadings>(std::move(options));
}

}  // namespace

SessionEnvironment SessionEnvironment::from_process() {
  return {env_text("XDG_SESSION_TYPE"), env_text("WAYLAND_DISPLAY"), env_text("DISPLAY"),
          env_text("XDG_CURRENT_DESKTOP")};
}

SessionKind session_kind(const SessionEnvironment& env) {
  if (env.session_type == "wayland") return SessionKind::Wayland;
  if (env.session_type == "x11") return SessionKind::X11;
  if (!env.wayland_display.empty()) return SessionKind::Wayland;
  if (!env.x11_display.empty()) return SessionKind::X11;
  return SessionKind::None;
}

std::unique_ptr<Readings> session_readings(const SessionEnvironment& env) {
  switch (session_kind(env)) {
    case SessionKind::X11: {
      x11::X11Readings::Options options;
      options.display = env.x11_display;
      return std::make_unique<x11::X11Readings>(std::move(options));
    }
    case SessionKind::Wayland:
      return wayland_readings(env);
    case SessionKind::None:
      break;
  }
  wayland::SourceReadings::Options options;
  options.window_missing =
      std::string("kelvo finds no desktop session (neither WAYLAND_DISPLAY nor DISPLAY is set). "
                  "Start kelvo inside your desktop session.") +
      kNothingTracked;
  options.idle_missing = options.window_missing;
  return std::make_unique<wayland::SourceReadings>(std::move(options));
}

void observer_thread_main(engine::Shared shared) {
  std::unique_ptr<Readings> readings = session_readings(SessionEnvironment::from_process());
  SystemTabs tabs;
  const Steps steps = program_steps();
  observer_loop(shared, *readings, tabs, steps);
}

}  // namespace observe
