#include "base/records.h"

#include <gtest/gtest.h>

namespace {

using engine::read_sessions;
using engine::read_spans;
using engine::write_sessions;
using engine::write_spans;

// Full forms, members in declaration order: reading and writing them back is the identity.
const char* const kWebSpan =
    R"([{"id":"6f1c2e4a-9b1d-4c3e-8f2a-1b2c3d4e5f60","subject":"com.google.Chrome|web|github.com/acme/api","kind":"web","app":"Google Chrome","bundleId":"com.google.Chrome","title":"Fix \"login\"\nflow – Übersicht","context":{"category":"development","web":{"url":"https://github.com/acme/api/pull/42","site":"GitHub","category":"development","workspace":"acme","project":"api","projectKey":"API","remote":"github.com/acme/api","item":{"type":"pull_request","key":"#42","title":"Fix login"}},"label":"acme/api #42"},"browser":true,"private":false,"startedAt":-5,"endedAt":1700000000000}])";
const char* const kCodeSession =
    R"([{"id":"a","key":"com.microsoft.VSCode|code|github.com/acme/api","kind":"code","app":"Code","bundleId":"com.microsoft.VSCode","context":{"label":"api","code":{"repo":"api","remote":"github.com/acme/api","branch":"main","path":"/home/u/api"}},"browser":false,"private":true,"spans":[{"spanId":"s1","startedAt":1,"endedAt":2,"title":"t"},{"spanId":"s2","startedAt":3,"endedAt":4}]}])";

TEST(Records, GoldenFormsRoundTrip) {
  auto spans = read_spans(kWebSpan);
  ASSERT_TRUE(spans.has_value()) << spans.error();
  EXPECT_EQ(write_spans(*spans), kWebSpan);
  auto sessions = read_sessions(kCodeSession);
  ASSERT_TRUE(sessions.has_value()) << sessions.error();
  EXPECT_EQ(write_sessions(*sessions), kCodeSession);
}

TEST(Records, EmptyOptionalsAreLeftOutAndEscapesAreShort) {
  engine::Span span;
  span.id = "i";
  span.subject = "s";
  span.app = "a";
  span.bundleId = "b";
  span.title = std::string("tab\there\x01");
  engine::CodeInfo empty_code;
  span.context.code = empty_code;
  span.context.web = engine::WebContext{};
  EXPECT_EQ(write_spans({span}),
            R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","title":"tab\there\u0001","context":{"web":{"url":""},"code":{}},"browser":false,"private":false,"startedAt":0,"endedAt":0}])");
}

TEST(Records, LenientWhereTheFormAllows) {
  // Members in any order, unknown members (dropped on writing), null optionals, no url, no
  // session context.
  auto spans = read_spans(
      R"( [{"endedAt":2,"startedAt":1,"private":false,"browser":false,"context":{"web":{"site":null},"extra":[1,{"x":2}]},"bundleId":"b","app":"a","kind":"meeting","subject":"s","id":"i","title":null,"zzz":true}] )");
  ASSERT_TRUE(spans.has_value()) << spans.error();
  EXPECT_EQ(write_spans(*spans),
            R"([{"id":"i","subject":"s","kind":"meeting","app":"a","bundleId":"b","context":{"web":{"url":""}},"browser":false,"private":false,"startedAt":1,"endedAt":2}])");
  auto sessions = read_sessions(
      R"([{"id":"a","key":"k","kind":"app","app":"a","bundleId":"b","browser":false,"private":false,"spans":[]}])");
  ASSERT_TRUE(sessions.has_value()) << sessions.error();
  EXPECT_EQ((*sessions)[0].context, engine::AppContext{});
}

TEST(Records, UnreadableDocuments) {
  const std::string base =
      R"({"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":2)";
  const char* const cases[] = {
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","browser":false,"private":false,"startedAt":1,"endedAt":2}])",  // no context
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":null,"browser":false,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"App","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"video","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1.5,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":"1","endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":0,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":null}])",
      R"([{"id":"i","id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{"web":{"url":"u","item":{"key":"#1"}}},"browser":false,"private":false,"startedAt":1,"endedAt":2}])",
      R"([{"id":"i","subject":"s","kind":"app","app":"a","bundleId":"b","context":{},"browser":false,"private":false,"startedAt":1,"endedAt":99999999999999999999}])",
      R"({"id":"i"})",
  };
  for (const char* text : cases) EXPECT_FALSE(read_spans(text).has_value()) << text;
  // One good record beside a bad one: the whole document is unreadable.
  EXPECT_TRUE(read_spans("[" + base + "}]").has_value());
  EXPECT_FALSE(read_spans("[" + base + "}," + base + R"(,"app":7}])").has_value());
  EXPECT_FALSE(read_spans("[" + base + "}] []").has_value());
}

}  // namespace
