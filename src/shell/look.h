// How the toolkit draws this program: its own widgets and dialogs in the dark variant of the
// theme, like the page they sit over, and text laid out on fractional advances.
//
// With medium or full hinting WebKitGTK rounds every glyph advance to a whole pixel and grid-
// fits the outlines, which eats the page font's narrow word spaces (0.17 em: 2.4 px at 14 px
// becomes 2 px, and the widened letters close the rest). Slight hinting keeps the font's own
// advances, as Chromium lays them out. No hinting, or slight hinting, is left as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkSettings GtkSettings;

namespace shell {

// The hint style to use instead of `current` (a GtkSettings "gtk-xft-hintstyle" value), none
// when `current` keeps fractional advances already.
std::optional<std::string> hint_style_for_page_text(std::string_view current);

// Applies both to the program's settings (before any window is made; main thread).
void apply_program_look(GtkSettings* settings);

}  // namespace shell
