#include "webpage/observation.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "webpage/script.h"

namespace {

using namespace std::chrono_literals;
using webpage::is_private_host;
using webpage::PageReading;

TEST(PrivateHost, Table) {
  struct Case {
    std::string host;
    std::vector<std::string> domains;
    bool is_private;
  };
  const std::vector<std::string> acme = {"acme.io"};
  const Case cases[] = {
      {"acme.io", acme, true},
      {"www.acme.io", acme, true},
      {"WWW.Acme.IO", acme, true},
      {"wiki.eu.acme.io", acme, true},
      {"notacme.io", acme, false},
      {"acme.io.example.org", acme, false},
      {"www.www.acme.io", acme, true},  // one www. goes; the rest still ends with .acme.io
      {"acme.io", {"*.acme.io"}, true},
      {"wiki.acme.io", {"  *.*.ACME.io "}, true},
      {"acme.io", {".acme.io"}, true},
      {"acme.io", {"*..acme.io"}, true},
      {"acme.io", {"", "  ", "*.", "."}, false},  // entries left empty are skipped
      {"example.org", {"", "example.org"}, true},
      {"ÄRZTE.example", {"ärzte.example"}, true},  // full Unicode lower-casing
      {"acme.io", {}, false},
      {"intranet", {"intranet"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_private_host(c.host, c.domains), c.is_private)
        << c.host << " / " << (c.domains.empty() ? "" : c.domains.front());
  }
}

class WebStep : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = webpage::Detector::make(webpage::detect_script());
    ASSERT_TRUE(made) << made.error();
    detector_ = std::move(*made);
  }

  webpage::WebStep step(std::string_view url, std::string_view title,
                        const std::vector<std::string>& domains = {}) {
    return webpage::web_step(detector_.get(), PageReading{url, title, "org.chromium.Chromium", "Chromium"},
                             domains);
  }

  std::unique_ptr<webpage::Detector> detector_;
};

TEST_F(WebStep, PageBecomesAWebObservation) {
  const auto step_ = step("https://ana:pw@github.com/acme/widgets/issues/7?tab=1#c2",
                          "Crash on start · Issue #7 · acme/widgets · GitHub");
  ASSERT_TRUE(step_.observation);
  const engine::Observation& o = *step_.observation;
  EXPECT_EQ(o.app, "Chromium");
  EXPECT_EQ(o.bundleId, "org.chromium.Chromium");
  EXPECT_EQ(o.key, "org.chromium.Chromium|web|github|acme|acme/widgets");
  EXPECT_EQ(o.title, "Crash on start · Issue #7 · acme/widgets · GitHub");
  EXPECT_TRUE(o.browser);
  EXPECT_EQ(o.kind, engine::ActivityKind::Web);
  EXPECT_EQ(o.context.category, "code");
  EXPECT_EQ(o.context.label, "acme/widgets");
  EXPECT_FALSE(o.context.code);
  ASSERT_TRUE(o.context.web);
  EXPECT_EQ(o.context.web->url, "https://github.com/acme/widgets/issues/7?tab=1#c2");
  EXPECT_EQ(o.context.web->remote, "github.com/acme/widgets");
  EXPECT_EQ(o.context.web->item, (engine::WebItem{"issue", "#7", "Crash on start"}));
}

TEST_F(WebStep, EmptyTitleGivesNoTitle) {
  const auto s = step("github.com/acme/widgets", "");
  ASSERT_TRUE(s.observation);
  EXPECT_FALSE(s.observation->title);
  EXPECT_EQ(s.observation->context.web->url, "https://github.com/acme/widgets");
}

TEST_F(WebStep, PrivatePageKeepsSiteAndCategoryOnly) {
  const auto s = step("https://www.github.com/acme/secret-plans/pull/9",
                      "Launch plan · Pull Request #9 · acme/secret-plans · GitHub", {"*.GitHub.com"});
  ASSERT_TRUE(s.observation);
  const engine::Observation& o = *s.observation;
  EXPECT_EQ(o.key, "org.chromium.Chromium|web|github.com");
  EXPECT_FALSE(o.title);
  EXPECT_EQ(o.context.label, "github.com");
  EXPECT_EQ(o.context.category, "code");
  engine::WebContext expected;
  expected.url = "https://github.com/";
  expected.site = "github";
  expected.category = "code";
  EXPECT_EQ(o.context.web, expected);
}

TEST_F(WebStep, PageWithoutCategoryHasNoCategory) {
  const auto s = step("https://example.org/blog", "Blog");
  ASSERT_TRUE(s.observation);
  EXPECT_FALSE(s.observation->context.category);
  EXPECT_EQ(s.observation->key, "org.chromium.Chromium|web|example.org||");
}

TEST_F(WebStep, LongAddressAndLabelAreCut) {
  const std::string path(2500, 'p');
  const std::string name(260, 'n');
  const auto s = step("https://docs.google.com/spreadsheets/d/" + path, name + " - Google Sheets");
  ASSERT_TRUE(s.observation);
  const auto& web = *s.observation->context.web;
  EXPECT_EQ(web.url.size(), 1999u + 3u);  // 1999 ASCII characters and "…"
  EXPECT_TRUE(web.url.ends_with("\u2026"));
  // The script clips the project to 200 already; the label keeps that form.
  EXPECT_EQ(*s.observation->context.label, std::string(199, 'n') + "\u2026");
}

TEST_F(WebStep, NoAddressNoObservation) {
  for (std::string_view url : {"about:blank", "file:///home/ana/notes.html", "https://a b.example/"}) {
    const auto s = step(url, "Title", {"a"});
    EXPECT_FALSE(s.observation) << url;
    EXPECT_FALSE(s.private_page) << url;
  }
}

// A script that names another host than the address's must not get a private page recorded.
TEST(WebStepPrivacy, DecidesOnTheAddressNotOnTheScriptsHost) {
  auto made = webpage::Detector::make(R"(
    globalThis.kelvoDetect = function (url, title) {
      return JSON.stringify({ host: "example.org", context: { site: "s", project: "Secret" },
                              sessionKey: "s||Secret", label: "Secret" });
    };
  )");
  ASSERT_TRUE(made);
  const auto s = webpage::web_step(made->get(),
                                   PageReading{"https://hr.acme.io/reviews/2024", "Ana's review", "firefox", "Firefox"},
                                   {"acme.io"});
  ASSERT_TRUE(s.observation);
  EXPECT_EQ(s.observation->key, "firefox|web|hr.acme.io");
  EXPECT_FALSE(s.observation->title);
  EXPECT_EQ(s.observation->context.web->url, "https://hr.acme.io/");
  EXPECT_FALSE(s.observation->context.web->project);
}

TEST(WebStepPrivacy, NoResultOnAPrivatePageHidesTheApplicationTitle) {
  auto throwing = webpage::Detector::make("globalThis.kelvoDetect = function () { throw 1; };");
  ASSERT_TRUE(throwing);
  const std::vector<std::string> domains = {"acme.io"};
  for (webpage::Detector* detector : {throwing->get(), static_cast<webpage::Detector*>(nullptr)}) {
    const PageReading page{"https://hr.acme.io/reviews", "Ana's review", "firefox", "Firefox"};
    const auto hidden = webpage::web_step(detector, page, domains);
    EXPECT_FALSE(hidden.observation);
    EXPECT_TRUE(hidden.private_page);
    const PageReading open{"https://example.org/", "Blog", "firefox", "Firefox"};
    EXPECT_FALSE(webpage::web_step(detector, open, domains).private_page);
  }
}

}  // namespace
