#include "shell/toolkit_env.h"

#include <array>
#include <atomic>

namespace shell {
namespace {

struct Setting {
  const char* name;
  const char* value;
  std::atomic<bool> set_by_us{false};
};

std::array<Setting, 2> settings = {{{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}};

}  // namespace

void keep_toolkit_off_gl() {
  for (Setting& setting : settings) {
    if (g_getenv(setting.name) != nullptr) continue;
    g_setenv(setting.name, setting.value, TRUE);
    setting.set_by_us = true;
  }
}

GAppLaunchContext* launch_context_for_others() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const Setting& setting : settings) {
    if (setting.set_by_us) g_app_launch_context_unsetenv(context, setting.name);
  }
  return context;
}

}  // namespace shell
