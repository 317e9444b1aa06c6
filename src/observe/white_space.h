// Unicode white space (the White_Space property) in readings from the system.
#pragma once

#include <string>
#include <string_view>

namespace observe {

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The words of the text (split at any run of white space) joined with single spaces; empty when
// the text holds nothing but white space.
std::string collapse_white_space(std::string_view text);

}  // namespace observe
