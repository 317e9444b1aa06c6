// The web-context script (packages/web-context), built by npm and compiled in as text.
#pragma once

#include <string_view>

namespace webpage {

// The whole script, strict-mode classic JavaScript; data()[size()] is a NUL byte.
std::string_view detect_script() noexcept;

}  // namespace webpage
