// Proves that the two libraries built from the fetched sources link and run.
#include <ada.h>
#include <gtest/gtest.h>
#include <quickjs.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace {

struct RuntimeDeleter {
  void operator()(JSRuntime* rt) const { JS_FreeRuntime(rt); }
};
struct ContextDeleter {
  void operator()(JSContext* ctx) const { JS_FreeContext(ctx); }
};

TEST(ThirdParty, QuickJsEvaluatesAnExpression) {
  std::unique_ptr<JSRuntime, RuntimeDeleter> rt(JS_NewRuntime());
  ASSERT_NE(rt, nullptr);
  std::unique_ptr<JSContext, ContextDeleter> ctx(JS_NewContext(rt.get()));
  ASSERT_NE(ctx, nullptr);

  constexpr std::string_view source = "1+2";
  JSValue value = JS_Eval(ctx.get(), source.data(), source.size(), "<smoke>", JS_EVAL_TYPE_GLOBAL);
  ASSERT_FALSE(JS_IsException(value));
  std::int32_t result = 0;
  EXPECT_EQ(JS_ToInt32(ctx.get(), &result, value), 0);
  EXPECT_EQ(result, 3);
  JS_FreeValue(ctx.get(), value);
}

TEST(ThirdParty, AdaNormalisesAUrl) {
  auto url = ada::parse<ada::url_aggregator>("https://Example.COM/a/../b");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->get_href(), "https://example.com/b");
}

}  // namespace
