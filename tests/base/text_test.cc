#include "base/text.h"

#include <gtest/gtest.h>

namespace {

using engine::truncate_text;

TEST(Text, Truncation) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\xE2\x80\xA6"},
      {"", 1, ""},
      {"\xC3\xA9t\xC3\xA9!", 3, "\xC3\xA9t\xE2\x80\xA6"},
      {emoji + emoji + emoji, 4, emoji + "\xE2\x80\xA6"},  // 3 units would split a pair
      {emoji + emoji + emoji, 5, emoji + emoji + "\xE2\x80\xA6"},
      {emoji + emoji, 4, emoji + emoji},
      {"ab", 1, "\xE2\x80\xA6"},
      // A lead byte whose sequence the text cuts short: nothing is read or written past the end.
      {std::string("\xF0") + "ab", 3, "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_text(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(Text, Utf16Length) {
  EXPECT_EQ(engine::utf16_length("a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"), 5u);
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\xFF", r},
      {"a\xC3", "a" + r},                           // cut sequence
      {"\xC0\xAF", r + r},                          // overlong
      {"\xED\xA0\x80", r + r + r},                  // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::valid_utf8(c.in), c.out);
}

TEST(Text, LowerCaseIsFullUnicode) {
  EXPECT_EQ(engine::lower_case("\xC3\x9C" "BER Safari"), "\xC3\xBC" "ber safari");
}

}  // namespace
