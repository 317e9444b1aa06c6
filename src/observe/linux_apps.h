// Linux stand-ins for readings that X11 does not give directly: the catalogue identifier of a
// window's application (from its WM_CLASS, else from the name of its process, through the
// catalogue, the installed desktop entries and the table below), and whether a microphone is in
// use (ALSA).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace observe {

// One name under which a Linux application shows itself, and the catalogue identifier of that
// application (a row of apps::APP_CATALOGUE or apps::LINUX_CATALOGUE, or an identifier under a
// prefix row). `form` is written in lower case: a WM_CLASS instance or class name, a desktop id, a
// Flatpak application id, a Snap desktop id or a process name.
struct LinuxApp {
  std::string_view form;
  std::string_view id;
  std::string_view name;  // the product's own name where its catalogue row has none, else empty
};
extern const std::array<LinuxApp, 366> LINUX_APPS;

// The application a window belongs to: its identifier and its own name.
struct WindowApp {
  std::string id;
  std::string name;
  bool operator==(const WindowApp&) const = default;
};

// The application of a window with this WM_CLASS (instance and class names, as read; a Wayland
// app_id is a class), ASCII letter case ignored. The class is asked first, then the instance;
// each name in turn: the catalogue's row of that identifier (apps::find_row: "winword.exe" under
// Wine, "dev.zed.Zed"), else the installed desktop entry for it
// (observe::current_desktop_index), else the table's row. A row is named by its own name when it
// has one, else by the class (else the instance) as read; an entry's application is the
// catalogue's or the table's row for the entry's desktop id or StartupWMClass when there is one,
// else the entry's desktop id, named by the entry's Name. A window none of them knows is the
// class itself, else the instance. None when both are empty. Hash lookups only.
std::optional<WindowApp> app_for_class(std::string_view instance, std::string_view klass);

// The application app_for_class gives when the catalogue, an installed entry or the table knows
// the class or the instance; none for a window that names no application any of them knows (a
// toolkit's name for its dialogs, such as Tk's "Toplevel").
std::optional<WindowApp> known_app_for_class(std::string_view instance, std::string_view klass);

// The identifier alone, as app_for_class gives it.
std::optional<std::string> app_id_for_class(std::string_view instance, std::string_view klass);

// The application of a window without a class, by the name of its process, in the same order:
// the catalogue's row of that name, else the installed entry whose Exec or TryExec starts a
// program of that name, else the table's row, else the name itself. None for an empty name.
std::optional<WindowApp> app_for_process(std::string_view process_name);

// The identifier this version records for an application that an earlier one recorded under
// another: a desktop id gives the application of that entry's windows (a Wine shortcut's entry
// the catalogue's "winword.exe"), any other name what a window of that class gives now
// ("jetbrains-idea" gives "com.jetbrains.intellij", "Element" the desktop id of Element's entry).
std::string current_app_id(std::string_view recorded);

// The name of the process `pid` under the proc file system at `proc_root`: its "comm", or, when
// that is empty or unreadable, the base name of the executable its "exe" links to. The kernel cuts
// "comm" to 15 bytes: when it is that long and the executable's base name begins with it, the base
// name is the whole name. Valid UTF-8; none when neither can be read.
std::optional<std::string> process_name(const std::filesystem::path& proc_root, std::int64_t pid);

// Whether a capture substream of an ALSA card is running: some
// "<root>/cardN/pcmMc/subK/status" begins with "state: RUNNING". False when nothing can be read.
bool alsa_capture_running(const std::filesystem::path& root = "/proc/asound");

}  // namespace observe
