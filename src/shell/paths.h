// The per-user folders the program uses, resolved the XDG way.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; joined with `identifier`.
// An error when neither that variable nor a home folder is known.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::expected<std::filesystem::path, std::string> config_home();

// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::expected<std::filesystem::path, std::string> cache_home();

// $XDG_RUNTIME_DIR when absolute; none otherwise.
std::optional<std::filesystem::path> runtime_dir();

// The running program's own file, by the path it was started from. When that file has been
// removed since, a program installed at the same path in its place (a new install) stands for
// it; an error when nothing is there any more.
std::expected<std::filesystem::path, std::string> current_executable();

}  // namespace shell
