#include "updater/version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Version, ParsesOnlySemanticVersions) {
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"2.3.0", true},
      {"0.0.0", true},
      {"1.4.0-beta.2", true},
      {"1.4.0-x-y.0.a1", true},
      {"1.4.0+7", true},
      {"1.4.0+build.007", true},  // build numbers may have leading zeros
      {"1.4.0-rc.1+linux.x86-64", true},
      {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", false},  // too large
      {"v1.4.0", false},
      {"1.4", false},
      {"1.4.0.1", false},
      {"01.4.0", false},
      {"1.4.0-beta.02", false},  // numeric pre-release identifiers have no leading zeros
      {"1.4.0-", false},
      {"1.4.0-beta..1", false},
      {"1.4.0+", false},
      {"1.4.0-b_1", false},
      {"1.4.0 ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text).has_value(), c.parses) << c.text;
  }
  const auto v = parse_version("1.4.0-rc.1+linux.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 4u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"linux", "7"}));
}

TEST(Version, OrderIsNumbersThenPreReleaseThenBuild) {
  // Each version is less than the next one.
  const char* ascending[] = {
      "1.0.0-2",
      "1.0.0-10",  // numbers by value, not by text
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+1",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+a",
      "1.0.1",
      "1.2.0",
      "1.10.0",
      "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_version(ascending[i]);
    const auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(compare(*parse_version("2.5.0-beta.1+x"), *parse_version("2.5.0-beta.1+x")) == 0);
}

TEST(Version, PreReleaseMeansAPreReleasePart) {
  EXPECT_TRUE(is_prerelease("2.0.0-rc.1"));
  EXPECT_TRUE(is_prerelease("1.4.0-beta.2+7"));
  EXPECT_FALSE(is_prerelease("2.0.0"));
  EXPECT_FALSE(is_prerelease("2.0.0+build.5"));
  EXPECT_FALSE(is_prerelease("nightly-1"));
}

}  // namespace
}  // namespace updater
