#include "shell/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace shell {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::expected<std::filesystem::path, std::string> home() {
  if (auto path = absolute_env("HOME")) return *path;
  // No usable HOME: the password database's entry for this user.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected("no home folder: HOME is not an absolute path");
}

std::expected<std::filesystem::path, std::string> xdg(const char* variable,
                                                      const char* fallback) {
  if (auto path = absolute_env(variable)) return *path;
  auto base = home();
  if (!base) return std::unexpected(base.error());
  return *base / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  auto base = xdg("XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(base.error());
  return *base / std::string(identifier);
}

std::expected<std::filesystem::path, std::string> config_home() {
  return xdg("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> cache_home() {
  return xdg("XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the program's file: " + error.message());
  if (std::filesystem::is_regular_file(path, error)) return path;
  // The kernel names a removed program's file by its old path and this mark.
  constexpr std::string_view kRemoved = " (deleted)";
  std::string old = path.string();
  if (old.ends_with(kRemoved)) old.resize(old.size() - kRemoved.size());
  if (std::filesystem::is_regular_file(old, error) && ::access(old.c_str(), X_OK) == 0) return old;
  return std::unexpected("the program's file " + old + " was removed");
}

}  // namespace shell
