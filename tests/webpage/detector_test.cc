#include "webpage/detector.h"

#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "webpage/script.h"

namespace {

using namespace std::chrono_literals;
using webpage::Detector;
using webpage::DetectorLimits;

// A clock that moves 1 ms each time it is read: deadlines pass after a known number of polls,
// without waiting.
webpage::DeadlineClock stepping_clock() {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now] { return *now += 1ms; };
}

std::unique_ptr<Detector> make(std::string_view script) {
  auto made = Detector::make(script, DetectorLimits{}, stepping_clock());
  EXPECT_TRUE(made) << made.error();
  return made ? std::move(*made) : nullptr;
}

json::Ordered read_cases() {
  std::ifstream in(KELVO_SOURCE_DIR "/packages/web-context/test/detect-cases.json", std::ios::binary);
  in.seekg(0, std::ios::end);
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  auto cases = json::parse_strict(text);
  EXPECT_TRUE(cases) << cases.error();
  return cases ? *cases : json::Ordered::array();
}

// The table shared with the script's own tests, through the embedded script in QuickJS-ng.
TEST(Detector, CasesThroughTheEmbeddedScript) {
  auto detector = make(webpage::detect_script());
  ASSERT_TRUE(detector);
  const json::Ordered cases = read_cases();
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const auto answer = detector->call(c.at("url").get<std::string>(), c.at("title").get<std::string>());
    if (c.at("expect").is_null()) {
      EXPECT_FALSE(answer) << *answer;
      continue;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json::write(c.at("expect")));
    const auto detected = webpage::read_detected(*answer);
    EXPECT_TRUE(detected) << detected.error();
  }
}

TEST(Detector, OwnWebDomainIsTheApiHostsParent) {
  auto detector = make(webpage::detect_script());
  ASSERT_TRUE(detector);
  const std::string_view api_host = KELVO_API_HOST;
  const std::string web_domain(api_host.substr(api_host.find('.') + 1));
  for (const std::string& host : {web_domain, "app." + web_domain, std::string(api_host)}) {
    const auto detected = detector->detect("https://" + host + "/settings", "Settings");
    ASSERT_TRUE(detected) << host;
    EXPECT_EQ(detected->context.category, "admin") << host;
  }
}

TEST(Detector, EmbeddedScriptIsStrictAndDefinesOnlyItsGlobals) {
  const std::string script(webpage::detect_script());
  EXPECT_TRUE(script.starts_with("\"use strict\";"));
  EXPECT_EQ(webpage::detect_script().data()[webpage::detect_script().size()], '\0');
  // A probe appended to the script sees what the script left in the global scope.
  auto detector = make(script + R"(
    ;(function () {
      var probe = globalThis.kelvoDetect;
      var seen = Object.getOwnPropertyNames(globalThis).filter(function (n) {
        return ["kelvoDetect", "URL", "MiniUrl", "Params", "detectContext", "CATEGORY_BY_HOST"].indexOf(n) >= 0;
      });
      globalThis.kelvoDetect = function () { return seen.sort().join(","); };
    })();
  )");
  ASSERT_TRUE(detector);
  EXPECT_EQ(detector->call("", ""), "URL,kelvoDetect");
}

TEST(Detector, InvalidUtf8TitleIsReplacedNotRefused) {
  auto detector = make(webpage::detect_script());
  ASSERT_TRUE(detector);
  const auto detected =
      detector->detect("https://trello.com/b/nC8QJJoZ/roadmap", "Road\xFFmap | Trello");
  ASSERT_TRUE(detected);
  EXPECT_EQ(detected->context.project, "Road\uFFFDmap");
}

constexpr std::string_view kProbeScript = R"(
  globalThis.kelvoDetect = function (url, title) {
    if (title === "throw") throw new Error("boom");
    if (title === "spin") { for (;;) {} }
    if (title === "regex") return /^(a+)+$/.test("a".repeat(40) + "b") ? "x" : "y";
    if (title === "memory") { var all = []; for (;;) all.push(new Array(100000).fill(url)); }
    if (title === "deep") { var f = function (n) { return f(n + 1) + 1; }; return f(0); }
    if (title === "number") return 42;
    if (title === "null") return null;
    if (title === "undefined") return undefined;
    if (title === "not detected") return "{\"host\":\"a\",\"host\":\"b\",\"context\":{},\"sessionKey\":\"k\",\"label\":\"l\"}";
    return JSON.stringify({ host: "example.org", context: { site: title }, sessionKey: "k", label: url });
  };
)";

TEST(Detector, EveryFailedCallGivesNoResultAndTheDetectorStaysReady) {
  auto detector = make(kProbeScript);
  ASSERT_TRUE(detector);
  for (const char* title : {"throw", "spin", "regex", "memory", "deep", "number", "null",
                            "undefined", "not detected"}) {
    SCOPED_TRACE(title);
    EXPECT_FALSE(detector->detect("https://example.org/", title));
    const auto after = detector->detect("https://example.org/", "ok");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->context.site, "ok");
    EXPECT_EQ(after->label, "https://example.org/");
  }
}

TEST(Detector, DeadlineStopsARunawayCallWithinItsBudget) {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  int reads = 0;
  auto clock = [now, &reads] {
    ++reads;
    return *now += 1ms;
  };
  DetectorLimits limits;
  limits.call_budget = 50ms;
  auto made = Detector::make(kProbeScript, limits, clock);
  ASSERT_TRUE(made);
  reads = 0;
  EXPECT_FALSE((*made)->call("https://example.org/", "spin"));
  // One read arms the deadline; the interrupt polls until 50 ms have passed on this clock.
  EXPECT_GE(reads, 50);
  EXPECT_LE(reads, 52);
}

TEST(Detector, MissingOrNonFunctionKelvoDetectGivesNoResult) {
  for (std::string_view script : {"var other = 1;", "globalThis.kelvoDetect = 'text';",
                                  "Object.defineProperty(globalThis, 'kelvoDetect', "
                                  "{ get: function () { throw new Error('no'); } });"}) {
    auto detector = make(script);
    ASSERT_TRUE(detector);
    EXPECT_FALSE(detector->call("https://example.org/", "")) << script;
  }
}

TEST(Detector, ScriptThatThrowsOrRunsAwayWhileEvaluatedMakesNoDetector) {
  for (std::string_view script : {"throw new Error('broken build');", "for (;;) {}",
                                  "this is not JavaScript", "var x = 1; with (x) {}"}) {
    auto made = Detector::make(script, DetectorLimits{}, stepping_clock());
    EXPECT_FALSE(made) << script;
  }
}

TEST(DetectorSlot, MakesOnceAndStaysOffAfterAFailure) {
  int attempts = 0;
  webpage::DetectorSlot off([&] {
    ++attempts;
    return Detector::make("throw new Error('broken');", DetectorLimits{}, stepping_clock());
  });
  EXPECT_EQ(off.get(), nullptr);
  EXPECT_EQ(off.get(), nullptr);
  EXPECT_EQ(attempts, 1);

  attempts = 0;
  webpage::DetectorSlot ready([&] {
    ++attempts;
    return Detector::make(kProbeScript, DetectorLimits{}, stepping_clock());
  });
  Detector* first = ready.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ready.get(), first);
  EXPECT_EQ(attempts, 1);
}

TEST(Detector, ThreadDetectorIsPerThread) {
  Detector* mine = webpage::thread_detector();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(webpage::thread_detector(), mine);
  const auto detected = webpage::detect("https://linear.app/acme/team/ENG/active", "");
  ASSERT_TRUE(detected);
  EXPECT_EQ(detected->sessionKey, "linear|acme|ENG");
  Detector* other = nullptr;
  std::thread([&] {
    other = webpage::thread_detector();
    EXPECT_TRUE(other->detect("https://github.com/acme/widgets", ""));
  }).join();
  EXPECT_NE(other, mine);
}

TEST(Detector, ReportsItsMemory) {
  auto detector = make(webpage::detect_script());
  ASSERT_TRUE(detector);
  EXPECT_GT(detector->memory_used(), 100'000u);
  EXPECT_LT(detector->memory_used(), DetectorLimits{}.memory_bytes);
}

}  // namespace
