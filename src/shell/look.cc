#include "shell/look.h"

#include <gtk/gtk.h>

namespace shell {

std::optional<std::string> hint_style_for_page_text(std::string_view current) {
  if (current == "hintmedium" || current == "hintfull") return std::string("hintslight");
  return std::nullopt;
}

void apply_program_look(GtkSettings* settings) {
  if (settings == nullptr) return;
  // Set at the application's level, above what the desktop's settings daemon says.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gchar* hint_style = nullptr;
  g_object_get(settings, "gtk-xft-hintstyle", &hint_style, nullptr);
  if (auto better = hint_style_for_page_text(hint_style != nullptr ? hint_style : "")) {
    g_object_set(settings, "gtk-xft-hintstyle", better->c_str(), nullptr);
  }
  g_free(hint_style);
}

}  // namespace shell
