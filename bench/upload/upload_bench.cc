// Building upload batches from a full outbox (5,000 sessions): the time of one pass's locked
// section, which converts, cuts and measures sessions with the body's own writer, the bytes
// sent per session, and the locked section that applies a pass's result (removal and save).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "api/link.h"
#include "api/upload.h"
#include "engine/shared.h"

namespace {

class QuietHost : public engine::Host {
 public:
  void changed(const engine::Snapshot&, std::int64_t) override {}
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

constexpr std::int64_t kStart = 1'700'000'000'000;

engine::Session realistic_session(int n) {
  engine::Session s;
  s.id = "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + n);
  s.key = "git.example/acme/app/pull/" + std::to_string(n % 50);
  s.kind = engine::ActivityKind::Web;
  s.app = "Firefox";
  s.bundleId = "org.mozilla.firefox";
  s.browser = true;
  s.context.category = "development";
  s.context.label = "acme/app #" + std::to_string(n % 50) + " Make the upload faster";
  s.context.web = engine::WebContext{"https://git.example/acme/app/pull/" + std::to_string(n % 50) + "/files",
                                     "git.example", "code-review", "acme", "app", "acme/app",
                                     "git.example/acme/app",
                                     engine::WebItem{"pull-request", std::to_string(n % 50), "Make the upload faster"}};
  const std::int64_t start = kStart - 86'400'000 + n * 120'000;
  for (int i = 0; i < 8; ++i) {
    s.spans.push_back({"span-" + std::to_string(n) + "-" + std::to_string(i), start + i * 10'000,
                       start + i * 10'000 + 9'000,
                       "Make the upload faster by kelvo-dev · Pull Request #" + std::to_string(n % 50)});
  }
  return s;
}

struct Bench {
  std::filesystem::path dir;
  std::optional<api::Link> link;

  Bench() {
    char pattern[] = "/tmp/kelvo-bench-upload-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    std::filesystem::create_directories(dir / "history");
    engine::Inner inner;
    inner.store.dir = dir;
    inner.store.history_dir = dir / "history";
    inner.store.state.connection = engine::Connection{"http://127.0.0.1:9", {}, "Bench"};
    inner.token = "token";
    for (int i = 0; i < 5000; ++i) inner.store.outbox.push_back(realistic_session(i));
    inner.changed = false;
    link.emplace(api::Link{engine::Shared(std::move(inner), std::make_shared<QuietHost>()),
                           std::make_shared<api::FakeTokenStore>(), api::client_factory(),
                           [] { return kStart; }});
  }
  ~Bench() { std::filesystem::remove_all(dir); }
};

// One pass's locked section: every candidate session converted, written and measured.
void BM_StartPass(benchmark::State& state) {
  Bench bench;
  std::size_t bytes = 0, sessions = 0;
  for (auto _ : state) {
    auto start = api::start_pass(*bench.link, api::kPushBudgetBytes, api::kPushLimitSessions);
    benchmark::DoNotOptimize(start);
    bytes = start->pass.bodies.at(0).size();
    sessions = start->pass.taken.size();
  }
  state.counters["sessions_per_pass"] = static_cast<double>(sessions);
  state.counters["bytes_per_session"] = static_cast<double>(bytes) / static_cast<double>(sessions);
}
BENCHMARK(BM_StartPass)->Unit(benchmark::kMillisecond);

// A small budget makes the pass cut the first session into parts.
void BM_BuildPassCut(benchmark::State& state) {
  std::vector<engine::Session> outbox = {realistic_session(1)};
  for (std::size_t i = 0; i < 2000; ++i) outbox[0].spans.push_back(outbox[0].spans[i % 8]);
  for (auto _ : state) benchmark::DoNotOptimize(api::build_pass(outbox, 32'000, 200));
}
BENCHMARK(BM_BuildPassCut)->Unit(benchmark::kMillisecond);

// The locked section that applies a fully answered pass: removal from a full outbox and the save
// of outbox.json and state.json.
void BM_ApplyPushResult(benchmark::State& state) {
  Bench bench;
  std::vector<engine::Session> full;
  {
    auto section = bench.link->engine.lock();
    full = section->store.outbox;
  }
  api::PushResult result;
  result.taken.assign(full.begin(), full.begin() + 200);
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto section = bench.link->engine.lock();
      section->store.outbox = full;
    }
    state.ResumeTiming();
    api::apply_push_result(*bench.link, result);
  }
}
BENCHMARK(BM_ApplyPushResult)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
