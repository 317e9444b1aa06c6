#include "shell/opener.h"

#include <gio/gio.h>

#include "shell/toolkit_env.h"

namespace shell {

bool openable_url(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

bool open_url(const std::string& url) {
  if (!openable_url(url)) return false;
  GError* error = nullptr;
  GAppLaunchContext* context = launch_context_for_others();
  const bool started = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  g_clear_error(&error);
  return started;
}

}  // namespace shell
