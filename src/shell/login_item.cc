#include "shell/login_item.h"

#include "context/config.h"
#include "shell/paths.h"
#include "store/folders.h"
#include "store/store.h"

namespace shell {
namespace {

// One argument of an Exec line: double-quoted, with `"`, `` ` ``, `$` and `\` escaped inside
// the quotes and `%` doubled; then the value's own escaping doubles every backslash.
std::expected<std::string, std::string> exec_argument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return std::unexpected("the program's path holds a control character");
    }
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::expected<std::filesystem::path, std::string> login_item_path() {
  auto config = config_home();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" /
         (std::string(context::config().package.package_name) + ".desktop");
}

std::expected<std::string, std::string> login_item_text(const std::filesystem::path& executable) {
  if (!executable.is_absolute()) return std::unexpected("the program's path is not absolute");
  auto program = exec_argument(executable.string());
  if (!program) return std::unexpected(program.error());
  const auto& config = context::config();
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         std::string(config.product_name) +
         "\n"
         "Comment=" +
         std::string(config.package.description) +
         "\n"
         "Exec=" +
         *program +
         " --hidden\n"
         "Icon=" +
         std::string(config.package.package_name) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> set_login_item(bool enabled,
                                                const std::filesystem::path& executable) {
  auto path = login_item_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  if (!enabled) {
    std::filesystem::remove(*path, error);
    if (error) return std::unexpected("cannot remove " + path->string() + ": " + error.message());
    return {};
  }
  auto text = login_item_text(executable);
  if (!text) return std::unexpected(text.error());
  error = store::make_private_dirs(path->parent_path());
  if (error) {
    return std::unexpected("cannot create " + path->parent_path().string() + ": " +
                           error.message());
  }
  if (!store::write_file_atomic(*path, *text)) {
    return std::unexpected("cannot write " + path->string());
  }
  return {};
}

}  // namespace shell
