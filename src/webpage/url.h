// Page addresses as the observer records them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webpage {

struct CleanUrl {
  std::string href;      // WHATWG serialization without user name and password
  std::string hostname;  // the parsed host: lower-case ASCII (international names in punycode)
};

// The front tab's address made fit for recording: trimmed, parsed by the WHATWG URL Standard
// (an address without a scheme is read as https), http or https with a host only, user name
// and password removed; query and fragment stay. None for anything else, including an address
// with white space inside.
std::optional<CleanUrl> clean_url(std::string_view tab_address);

// Unicode White_Space at both ends removed.
std::string_view trim_white_space(std::string_view text);

}  // namespace webpage
