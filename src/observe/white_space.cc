#include "observe/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace observe {
namespace {

// Calls `on_word(begin, end)` for each maximal run of characters that are not white space.
// Bytes that are not valid UTF-8 count as part of a word.
template <typename F>
void for_each_word(std::string_view text, F on_word) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && start < 0) start = at;
    if (space && start >= 0) {
      on_word(static_cast<std::size_t>(start), static_cast<std::size_t>(at));
      start = -1;
    }
  }
  if (start >= 0) on_word(static_cast<std::size_t>(start), text.size());
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for_each_word(text, [&](std::size_t begin, std::size_t end) {
    if (first == text.size()) first = begin;
    last = end;
  });
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for_each_word(text, [&](std::size_t begin, std::size_t end) {
    if (!out.empty()) out += ' ';
    out.append(text.substr(begin, end - begin));
  });
  return out;
}

}  // namespace observe
