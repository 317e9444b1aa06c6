#include "store/day_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::Span;
using store::DayApp;

Span span(const std::string& id, const std::string& bundle, const std::string& app, std::int64_t start) {
  Span s;
  s.id = id;
  s.subject = bundle;
  s.bundleId = bundle;
  s.app = app;
  s.startedAt = start;
  s.endedAt = start + 30'000;
  return s;
}

// What storing a span in a day has always meant: the span with its id taken out, the span
// appended, the list sorted by start, stable.
void reference_put(std::vector<Span>& spans, const Span& span) {
  std::erase_if(spans, [&](const Span& s) { return s.id == span.id; });
  spans.push_back(span);
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.startedAt < b.startedAt; });
}

TEST(DayCache, ApplicationsTakeTheNameOfTheLastSpanInStoredOrder) {
  // Stored out of start order, as a file may hold it: the stored order decides, not the start.
  store::DayCache cache;
  cache.put_day("d", {span("1", "org.a", "A late", 500), span("2", "org.a", "A early", 100),
                      span("3", "org.b", "B", 200)});
  EXPECT_EQ(cache.find("d")->apps,
            (std::vector<DayApp>{{"org.a", "A early"}, {"org.b", "B"}}));

  // Putting a span sorts the day, so the last by start now names org.a.
  cache.put_span("d", span("4", "org.c", "C", 300));
  EXPECT_EQ(cache.find("d")->apps,
            (std::vector<DayApp>{{"org.a", "A late"}, {"org.b", "B"}, {"org.c", "C"}}));

  // A span committed again under its id moves to its start; the last of its application may
  // then be another span. One that changed application leaves the old one without spans.
  cache.put_span("d", span("1", "org.a", "A late", 50));
  EXPECT_EQ(cache.find("d")->apps.front(), (DayApp{"org.a", "A early"}));
  cache.put_span("d", span("3", "org.c", "C again", 900));
  EXPECT_EQ(cache.find("d")->apps,
            (std::vector<DayApp>{{"org.a", "A early"}, {"org.c", "C again"}}));

  cache.erase_if([](const std::string& key) { return key == "d"; });
  EXPECT_EQ(cache.find("d"), nullptr);
}

// Random days built by entering whole lists (in any order) and by storing spans one by one
// (new ids, ids already there, ties of start): the spans always equal the long-standing way of
// storing, and the applications always equal those computed from scratch.
TEST(DayCache, RandomChangesKeepSpansAndApplicationsExact) {
  const std::vector<std::string> bundles = {"org.a", "org.b", "org.c", "org.d"};
  const std::vector<std::string> names = {"A", "a", "Other", "\xC3\x84pfel", ""};
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    std::mt19937_64 rng(seed);
    store::DayCache cache;
    std::vector<Span> expected;
    for (int step = 0; step < 300; ++step) {
      const auto pick = [&](const auto& from) { return from[rng() % from.size()]; };
      Span s = span(std::to_string(rng() % 25), pick(bundles), pick(names),
                    static_cast<std::int64_t>(rng() % 12) * 1000);
      if (rng() % 40 == 0) {
        // A day (re)read from its file, in whatever order the file holds.
        std::vector<Span> read;
        for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
          read.push_back(span("f" + std::to_string(i), pick(bundles), pick(names),
                              static_cast<std::int64_t>(rng() % 12) * 1000));
        }
        expected = read;
        cache.put_day("d", std::move(read));
      } else {
        reference_put(expected, s);
        cache.put_span("d", s);
      }
      const store::Day* day = cache.find("d");
      ASSERT_NE(day, nullptr);
      ASSERT_EQ(day->spans, expected) << "seed " << seed << " step " << step;
      ASSERT_EQ(day->apps, store::day_apps(expected)) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
