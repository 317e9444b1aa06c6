#include "base/json.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, RejectsRepeatedMembersAtAnyDepth) {
  EXPECT_FALSE(json::parse_strict(R"({"a":1,"a":2})").has_value());
  EXPECT_FALSE(json::parse_strict(R"([{"x":{"b":1,"b":1}}])").has_value());
  EXPECT_TRUE(json::parse_strict(R"({"a":{"b":1},"c":{"b":1}})").has_value());
}

TEST(Json, AllowsRepeatsOnlyWhereAskedAndKeepsTheLaterValue) {
  auto value = json::parse_strict(R"({"s":{"c":{"k":1,"k":2}}})", {"/s/c"});
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["s"]["c"]["k"], 2);
  EXPECT_FALSE(json::parse_strict(R"({"s":{"c":{"k":1,"k":2}}})", {"/s"}).has_value());
}

TEST(Json, RejectsTextAfterTheValueButNotWhitespace) {
  EXPECT_TRUE(json::parse_strict(" [] \n").has_value());
  EXPECT_FALSE(json::parse_strict("[] x").has_value());
  EXPECT_FALSE(json::parse_strict("[][]").has_value());
  EXPECT_FALSE(json::parse_strict("").has_value());
  // JSON text has no byte-order mark (the library would skip one).
  EXPECT_FALSE(json::parse_strict("\xEF\xBB\xBF[]").has_value());
  EXPECT_FALSE(json::parse_with_duplicates("\xEF\xBB\xBF{}").has_value());
}

TEST(Json, WritingNeverThrowsOnInvalidUtf8) {
  json::Ordered value = json::Ordered::object();
  value["t"] = std::string("a\xff" "b");
  EXPECT_EQ(json::write(value), "{\"t\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Json, IntegerKindsAndRanges) {
  struct Case {
    const char* text;
    bool i64_ok;
    bool u64_ok;
  };
  const Case cases[] = {
      {"0", true, true},
      {"-1", true, false},
      {"9223372036854775807", true, true},
      {"9223372036854775808", false, true},
      {"-9223372036854775808", true, false},
      {"18446744073709551616", false, false},
      {"1.5", false, false},
      {"1e3", false, false},
      {"\"1\"", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    auto v = json::parse_strict(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(json::read_guarded([&] { return json::as_i64(*v, "n"); }).has_value(), c.i64_ok)
        << c.text;
    EXPECT_EQ(json::read_guarded([&] { return json::as_u64(*v, "n"); }).has_value(), c.u64_ok)
        << c.text;
  }
}

}  // namespace
