// The front window on GNOME Shell. GNOME gives no ordinary program the focused window on
// Wayland, so kelvo ships a small Shell extension of its own (gnome-extension/reporter.js) that
// reports it on the session bus; this source reads those reports. The program installs the
// extension into the user's extensions folder and enables it when the user asks to allow window
// titles; GNOME on Wayland loads a newly installed extension at the next login.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "observe/window_sources.h"

namespace observe {

// The extension's identity in GNOME's extension settings and folder name.
inline constexpr const char* kGnomeExtensionUuid = "kelvo-front-window@kelvo";

// None when GNOME Shell is not on the session bus. The source is available only while our
// extension is loaded and answering; until then it sees nothing.
std::unique_ptr<WindowSource> make_gnome_window_source();

// The extension's files (metadata.json, extension.js) for a GNOME Shell major version: the
// classic form before 45, the ES-module form from 45 on. None for versions before 43.
std::optional<std::map<std::string, std::string>> gnome_extension_files(int shell_major);

// Writes the extension for that version into <data_home>/gnome-shell/extensions/<uuid>,
// replacing an older copy. The folder, or what went wrong.
std::expected<std::filesystem::path, std::string> write_gnome_extension(
    const std::filesystem::path& data_home, int shell_major);

// Installs the extension for the running GNOME Shell into the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share) and enables it in GNOME's settings. The folder it was
// written to, or a sentence for the user saying what went wrong.
std::expected<std::filesystem::path, std::string> install_gnome_extension();

}  // namespace observe
