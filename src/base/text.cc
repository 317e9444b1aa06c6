#include "base/text.h"

#include <cstdint>

namespace engine {
namespace {

// Length of the valid UTF-8 sequence at the start of `rest`, or 0 when it is invalid.
std::size_t sequence_length(std::string_view rest) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
  auto continuation = [&](std::size_t i) { return i < rest.size() && (byte(i) & 0xC0) == 0x80; };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = sequence_length(text.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = sequence_length(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if ((byte & 0xC0) != 0x80) units += 1;  // one per character start
    if (byte >= 0xF0) units += 1;           // four-byte characters need a surrogate pair
  }
  return units;
}

std::string truncate_text(std::string text, std::size_t max_units) {
  if (utf16_length(text) <= max_units) return text;
  const std::size_t budget = max_units == 0 ? 0 : max_units - 1;
  std::size_t units = 0;
  std::size_t cut = 0;
  while (cut < text.size()) {
    auto lead = static_cast<std::uint8_t>(text[cut]);
    std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t char_units = bytes == 4 ? 2 : 1;
    if (units + char_units > budget || bytes > text.size() - cut) break;  // never past the end
    units += char_units;
    cut += bytes;
  }
  text.resize(cut);
  text += "\xE2\x80\xA6";
  return text;
}

}  // namespace engine

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace engine {

std::string lower_case(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace engine
