// Text helpers: valid UTF-8 at the engine's edges, UTF-16 lengths and shortening.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// The text with every invalid UTF-8 sequence replaced by U+FFFD. Texts from the system, the
// server or files are passed through this where they enter the engine, so that whatever the
// engine writes can be read back.
std::string valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Number of UTF-16 code units of a valid UTF-8 text.
std::size_t utf16_length(std::string_view text);

// The text unchanged when it has at most `max_units` UTF-16 units; otherwise its longest prefix
// of whole characters that leaves room for "…", followed by "…".
std::string truncate_text(std::string text, std::size_t max_units);

}  // namespace engine

namespace engine {

// Full Unicode lower-casing (root locale).
std::string lower_case(std::string_view text);

}  // namespace engine
