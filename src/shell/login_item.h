// Starting the program at login: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/kelvo-desktop.desktop) that runs it with "--hidden".
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace shell {

// Where the entry lives.
std::expected<std::filesystem::path, std::string> login_item_path();

// The entry's text for `executable` (an absolute path), quoted as the desktop-entry format
// asks, with the name, comment and icon of the application menu's entry; an error for a path
// that the format cannot hold (not absolute, control characters).
std::expected<std::string, std::string> login_item_text(const std::filesystem::path& executable);

// Writes the entry for `executable` (enabled) or removes it (disabled: `executable` is not
// read, and no entry is no error).
std::expected<void, std::string> set_login_item(bool enabled,
                                                const std::filesystem::path& executable);

}  // namespace shell
