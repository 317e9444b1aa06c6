#include "observe/subject.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "catalogue/apps.h"

namespace observe {
namespace {

bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (u_isUAlphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_meeting_word(std::string_view word) {
  return std::find(apps::MEETING_WORDS.begin(), apps::MEETING_WORDS.end(), word) !=
         apps::MEETING_WORDS.end();
}

}  // namespace

std::string app_subject(std::string_view id, bool meeting) {
  std::string subject(id);
  if (meeting) subject += "|meeting";
  return subject;
}

bool has_meeting_word(std::string_view title) {
  const std::string lower = engine::lower_case(title);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t i = 0;
  std::int32_t word_start = -1;
  while (i <= length) {
    const std::int32_t at = i;
    bool inside = false;
    if (i < length) {
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      inside = is_alphanumeric(c);
    } else {
      ++i;  // one step past the end closes the last word
    }
    if (inside && word_start < 0) word_start = at;
    if (!inside && word_start >= 0) {
      const auto start = static_cast<std::size_t>(word_start);
      if (is_meeting_word(std::string_view(lower).substr(start, static_cast<std::size_t>(at) - start))) {
        return true;
      }
      word_start = -1;
    }
  }
  return false;
}

}  // namespace observe
