#include "webpage/detected.h"

#include <gtest/gtest.h>

namespace {

using webpage::read_detected;

TEST(ReadDetected, ObjectWithSummaryAndUnknownMembers) {
  const auto detected = read_detected(
      R"( {"host":"github.com","context":{"site":"github","category":"code","workspace":"acme",)"
      R"("project":"acme/widgets","remote":"github.com/acme/widgets",)"
      R"("item":{"type":"issue","key":"#7","title":"Crash"}},"sessionKey":"github|acme|acme/widgets",)"
      R"("label":"acme/widgets","summary":"acme/widgets · #7 Crash","extra":[1,{"a":null}]} )");
  ASSERT_TRUE(detected) << detected.error();
  EXPECT_EQ(detected->host, "github.com");
  EXPECT_EQ(detected->context.url, "");
  EXPECT_EQ(detected->context.site, "github");
  EXPECT_EQ(detected->context.item, (engine::WebItem{"issue", "#7", "Crash"}));
  EXPECT_EQ(detected->sessionKey, "github|acme|acme/widgets");
  EXPECT_EQ(detected->label, "acme/widgets");
}

TEST(ReadDetected, ArrayOfFourValues) {
  const auto detected = read_detected(R"(["example.org",{"item":null},"example.org||","example.org"])");
  ASSERT_TRUE(detected) << detected.error();
  EXPECT_EQ(detected->host, "example.org");
  EXPECT_EQ(detected->context, engine::WebContext{});
}

TEST(ReadDetected, Rejections) {
  const char* const cases[] = {
      // A member given twice, also inside the context.
      R"({"host":"a.example","host":"b.example","context":{},"sessionKey":"k","label":"l"})",
      R"({"host":"a","context":{"site":"x","site":"y"},"sessionKey":"k","label":"l"})",
      // Missing or mistyped members.
      R"({"context":{},"sessionKey":"k","label":"l"})",
      R"({"host":"a","sessionKey":"k","label":"l"})",
      R"({"host":"a","context":{},"label":"l"})",
      R"({"host":"a","context":{},"sessionKey":"k"})",
      R"({"host":null,"context":{},"sessionKey":"k","label":"l"})",
      R"({"host":"a","context":null,"sessionKey":"k","label":"l"})",
      R"({"host":"a","context":{},"sessionKey":7,"label":"l"})",
      R"({"host":"a","context":{"project":3},"sessionKey":"k","label":"l"})",
      R"({"host":"a","context":"{}","sessionKey":"k","label":"l"})",
      // An item needs its type.
      R"({"host":"a","context":{"item":{"key":"#1"}},"sessionKey":"k","label":"l"})",
      // Arrays of another length.
      R"(["a",{},"k"])",
      R"(["a",{},"k","l","summary"])",
      // Not one value, or not JSON at all.
      R"({"host":"a","context":{},"sessionKey":"k","label":"l"} x)",
      R"({"host":"a","context":{},"sessionKey":"k","label":"l"}{})",
      "null",
      "\"text\"",
      "",
      // A lone surrogate half is no text.
      R"({"host":"a","context":{},"sessionKey":"k","label":"\ud83d"})",
  };
  for (const char* text : cases) EXPECT_FALSE(read_detected(text)) << text;
}

}  // namespace
