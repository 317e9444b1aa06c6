// Cost of the web step's script call: microseconds per kelvoDetect call through QuickJS-ng on a
// mix of real-looking pages (median and p99 over single calls), the whole step, address
// cleaning, making a detector, and the memory one detector holds. Aim: under 100 µs per call.
#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "webpage/observation.h"
#include "webpage/script.h"

namespace {

using Page = std::pair<std::string_view, std::string_view>;

constexpr std::array<Page, 20> kPages = {{
    {"https://github.com/acme/widgets/pull/42/files",
     "Add dark mode by octocat · Pull Request #42 · acme/widgets · GitHub"},
    {"https://github.com/rust-lang/rust/issues/112233",
     "ICE when compiling async closure · Issue #112233 · rust-lang/rust · GitHub"},
    {"https://gitlab.com/acme/backend/payments/-/merge_requests/88",
     "Refund webhook times out (!88) · Merge requests · acme / backend / payments · GitLab"},
    {"https://acme.atlassian.net/browse/PAY-1423", "[PAY-1423] Refund fails for partial captures - Jira"},
    {"https://acme.atlassian.net/wiki/spaces/ENG/pages/2293765/Onboarding+checklist",
     "Onboarding checklist - Engineering - Confluence"},
    {"https://linear.app/acme/issue/ENG-812/ship-onboarding-emails", "ENG-812 Ship onboarding emails"},
    {"https://docs.google.com/spreadsheets/d/1BxiMVs0XRA5nFMdKvBdBZjgmUUqptlbs74OgvE2upms/edit#gid=0",
     "Budget 2025 - Google Sheets"},
    {"https://www.figma.com/design/AbC123xYz/Checkout-flow?node-id=12-34", "Checkout flow – Figma"},
    {"https://app.slack.com/client/T024BE7LD/C024BE91L", "general (Channel) - Acme Inc - Slack"},
    {"https://meet.google.com/abc-defg-hij", "Meet - Weekly design sync"},
    {"https://stackoverflow.com/questions/927358/how-do-i-undo-the-most-recent-local-commits-in-git",
     "How do I undo the most recent local commits in Git? - Stack Overflow"},
    {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "Never Gonna Give You Up - YouTube"},
    {"https://en.wikipedia.org/wiki/Unix_time", "Unix time - Wikipedia"},
    {"https://www.notion.so/acme/Q3-Planning-4f1c2d3e4a5b6c7d8e9f0a1b2c3d4e5f", "Q3 Planning"},
    {"https://dev.azure.com/contoso/Fabrikam/_git/fabrikam-web/pullrequest/4521",
     "Pull Request 4521: Add retry to upload - Repos"},
    {"https://trello.com/c/Xq3Lr9aB/57-fix-login-redirect", "Fix login redirect | Product Roadmap | Trello"},
    {"https://x.com/nasa/status/1790000000000000000", "NASA on X"},
    {"https://chatgpt.com/c/6650a1b2-c3d4-e5f6-a7b8-c9d0e1f2a3b4", "Refactoring help"},
    {"https://example.org/blog/2024/05/release-notes", "Release notes"},
    {"https://news.ycombinator.com/item?id=40000000", "Show HN: A tiny tracker | Hacker News"},
}};

std::unique_ptr<webpage::Detector> make_detector() {
  auto made = webpage::Detector::make(webpage::detect_script());
  if (!made) std::abort();
  return std::move(*made);
}

// One kelvoDetect call per iteration, cycling through the mix; median and p99 of single calls.
void BM_KelvoDetect(benchmark::State& state) {
  auto detector = make_detector();
  std::vector<double> micros;
  micros.reserve(1 << 16);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [url, title] = kPages[i++ % kPages.size()];
    const auto start = std::chrono::steady_clock::now();
    auto answer = detector->call(url, title);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    if (micros.size() < micros.capacity()) {
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
  state.counters["detector_bytes"] = static_cast<double>(detector->memory_used());
}
BENCHMARK(BM_KelvoDetect);

// The observer's whole web step: cleaning, the call, reading the answer, the observation.
void BM_WebStep(benchmark::State& state) {
  auto detector = make_detector();
  const std::vector<std::string> private_domains = {"intranet.acme.io", "hr.acme.io"};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [url, title] = kPages[i++ % kPages.size()];
    auto step = webpage::web_step(detector.get(),
                                  webpage::PageReading{url, title, "org.chromium.Chromium", "Chromium"},
                                  private_domains);
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_WebStep);

void BM_CleanUrl(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto url = webpage::clean_url(kPages[i++ % kPages.size()].first);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_CleanUrl);

// Once per observer thread: runtime, context and evaluating the script.
void BM_MakeDetector(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto detector = make_detector();
    bytes = detector->memory_used();
    benchmark::DoNotOptimize(detector);
  }
  state.counters["detector_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MakeDetector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
