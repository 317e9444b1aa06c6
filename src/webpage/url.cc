#include "webpage/url.h"

#include <cstdint>

#include <ada.h>

namespace webpage {
namespace {

struct Decoded {
  char32_t code_point;  // U+FFFD for a byte that starts no valid sequence
  std::size_t length;
};

// Decodes the character at the start of `text` (not empty). Enough to find white space: an
// invalid byte counts as one non-space character.
Decoded decode(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size()) return {U'\uFFFD', 1};
  if (length == 1) return {lead, 1};
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {U'\uFFFD', 1};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool has_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text.substr(i));
    if (is_white_space(d.code_point)) return true;
    i += d.length;
  }
  return false;
}

// A WHATWG parse without a base fails as "relative" exactly when the text does not start with
// a scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
bool starts_with_scheme(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return false;
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode(text);
    if (!is_white_space(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decode(text.substr(start));
    if (start + d.length != text.size() || !is_white_space(d.code_point)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::optional<CleanUrl> clean_url(std::string_view tab_address) {
  const std::string_view trimmed = trim_white_space(tab_address);
  if (has_white_space(trimmed)) return std::nullopt;
  auto url = ada::parse<ada::url_aggregator>(trimmed);
  if (!url && !starts_with_scheme(trimmed)) {
    url = ada::parse<ada::url_aggregator>("https://" + std::string(trimmed));
  }
  if (!url) return std::nullopt;
  const std::string_view scheme = url->get_protocol();
  if (scheme != "https:" && scheme != "http:") return std::nullopt;
  if (!url->has_hostname() || url->get_hostname().empty()) return std::nullopt;
  url->set_username("");
  url->set_password("");
  return CleanUrl{std::string(url->get_href()), std::string(url->get_hostname())};
}

}  // namespace webpage
