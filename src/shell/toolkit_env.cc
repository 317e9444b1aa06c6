#include "shell/toolkit_env.h"

#include <atomic>

namespace shell {
namespace {

std::atomic<bool> set_by_us{false};

}  // namespace

void keep_toolkit_off_gl() {
  if (g_getenv("GDK_GL") != nullptr) return;
  g_setenv("GDK_GL", "disable", TRUE);
  set_by_us = true;
}

GAppLaunchContext* launch_context_for_others() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (set_by_us) g_app_launch_context_unsetenv(context, "GDK_GL");
  return context;
}

}  // namespace shell
