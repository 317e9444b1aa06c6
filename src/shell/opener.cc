#include "shell/opener.h"

#include <gio/gio.h>

namespace shell {

bool openable_url(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

bool open_url(const std::string& url) {
  if (!openable_url(url)) return false;
  GError* error = nullptr;
  const bool started = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  g_clear_error(&error);
  return started;
}

}  // namespace shell
