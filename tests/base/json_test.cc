#include "base/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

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

// Nesting of `depth` levels: arrays, objects or both in turn.
std::string nested(std::size_t depth, const std::string& shape) {
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < depth; ++i) {
    const bool object = shape == "objects" || (shape == "mixed" && i % 2 == 1);
    open += object ? "{\"k\":" : "[";
    close.insert(0, object ? "}" : "]");
  }
  // The innermost level holds a value, so that every level is a container with content.
  return open + "1" + close;
}

TEST(Json, EveryReaderRefusesNestingBeyondTheLimit) {
  using Reader = std::function<std::expected<json::Ordered, std::string>(std::string_view)>;
  const std::pair<const char*, Reader> readers[] = {
      {"strict", [](std::string_view t) { return json::parse_strict(t); }},
      {"lenient", [](std::string_view t) { return json::parse_lenient(t); }},
      {"with duplicates",
       [](std::string_view t) -> std::expected<json::Ordered, std::string> {
         auto read = json::parse_with_duplicates(t);
         if (!read) return std::unexpected(read.error());
         return std::move(read->value);
       }},
  };
  for (const auto& [name, read] : readers) {
    for (const std::string shape : {"arrays", "objects", "mixed"}) {
      SCOPED_TRACE(std::string(name) + " " + shape);
      auto deepest = read(nested(json::kMaxDepth, shape));
      ASSERT_TRUE(deepest.has_value()) << deepest.error();
      // What may be read may be copied, compared and written.
      const json::Ordered copy = *deepest;
      EXPECT_EQ(copy, *deepest);
      EXPECT_EQ(json::write(copy), nested(json::kMaxDepth, shape));

      EXPECT_EQ(read(nested(json::kMaxDepth + 1, shape)),
                std::unexpected(std::string("nested deeper than 512 levels")));
      // Far deeper input, as a hostile peer sends it, is refused the same way (and without
      // reading it all: an unclosed document gives the same error).
      EXPECT_EQ(read(std::string(1'000'000, '[')),
                std::unexpected(std::string("nested deeper than 512 levels")));
    }
  }
}

TEST(Json, MembersKeepTheirOrderAndRepeatsTheirPlaceInObjectsOfAnySize) {
  // Objects past the size where names are looked up through an index, and an index that must
  // follow its members as they move to larger blocks.
  for (const int size : {3, 16, 17, 40, 1000}) {
    SCOPED_TRACE(size);
    std::string text = "{";
    for (int i = 0; i < size; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string distinct = text.substr(0, text.size() - 1) + "}";
    const std::string repeated = text + "\"m1\":\"later\"}";

    auto read = json::parse_strict(distinct);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::write(*read), distinct);
    EXPECT_EQ(json::parse_strict(repeated), std::unexpected(std::string("member given twice: /m1")));
    auto lenient = json::parse_lenient(repeated);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->size(), static_cast<std::size_t>(size));
    EXPECT_EQ(lenient->begin().value(), 0);
    EXPECT_EQ(std::next(lenient->begin()).value(), "later");  // the earlier member's place
  }
}

TEST(Json, RepeatedMembersAreNamedByTheirPath) {
  const std::string text =
      R"({"a":[{"b":{"x":1,"x":{"y":[1]}}},{"b":{"x":2}}],"c":{"d":1,"d":2,"d":3},"e":{"x":1}})";
  EXPECT_EQ(json::parse_strict(text), std::unexpected(std::string("member given twice: /a/*/b/x")));
  auto reported = json::parse_with_duplicates(text);
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(reported->duplicates, (std::set<std::string, std::less<>>{"/a/*/b/x", "/c/d"}));
  EXPECT_EQ(json::write(reported->value),
            R"({"a":[{"b":{"x":{"y":[1]}}},{"b":{"x":2}}],"c":{"d":3},"e":{"x":1}})");
  // Only the object at an allowed path may repeat a member; its containers and children may not.
  EXPECT_TRUE(json::parse_strict(R"({"s":{"c":{"k":1,"k":{"z":[2]}}}})", {"/s/c"}).has_value());
  EXPECT_FALSE(json::parse_strict(R"({"s":{"c":{"k":{"z":1,"z":2}}}})", {"/s/c"}).has_value());
  EXPECT_FALSE(json::parse_strict(R"({"s":{"s":1,"s":2}})", {"/s/c"}).has_value());
  EXPECT_FALSE(json::parse_strict(R"([{"c":{"k":1,"k":2}}])", {"/s/c"}).has_value());
}

TEST(Json, ValuesReadBackAsWritten) {
  const std::string text =
      R"({"n":[0,-1,18446744073709551615,-9223372036854775808,1.5,-2e-05],"t":"a\"\\\n\u0001é😀",)"
      R"("b":[true,false,null],"o":{},"a":[],"":{"":[{}]}})";
  auto read = json::parse_strict(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(json::write(*read), text);
  EXPECT_TRUE((*read)["n"][2].is_number_unsigned());
  EXPECT_TRUE((*read)["n"][1].is_number_integer());
  EXPECT_TRUE((*read)["n"][4].is_number_float());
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
