#include "fixture.h"

#include <cstdlib>

namespace api_test {

void LinkTest::SetUp() {
  char pattern[] = "/tmp/kelvo-api-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  std::filesystem::create_directories(dir_ / "data" / "history");
  ASSERT_NE(service.start(), 0);
}

void LinkTest::TearDown() {
  service.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void LinkTest::make_engine(const std::function<void(engine::Inner&)>& prepare) {
  engine::Inner inner;
  inner.store.dir = dir_ / "data";
  inner.store.history_dir = dir_ / "data" / "history";
  inner.default_base_url = service.base_url();
  inner.version = "1.2.3";
  inner.device_name = "kelvo Desktop on test";
  if (prepare) prepare(inner);
  engine::Shared shared(std::move(inner), host);
  link.emplace(api::Link{shared, tokens,
                         api::client_factory({std::chrono::milliseconds(5'000)}),
                         [this] { return clock; }});
}

void LinkTest::connect_device(const std::string& token_text) {
  auto section = lock();
  section->store.state.connection =
      engine::Connection{service.base_url(), engine::Device{"dev-1", "desktop", "Test", "2024-01-01T00:00:00Z"}, "Ada"};
  section->token = token_text;
  tokens->secret = token_text;
}

engine::Session make_session(const std::string& id, int spans, std::int64_t start) {
  engine::Session s;
  s.id = id;
  s.key = "org.example.editor";
  s.kind = engine::ActivityKind::App;
  s.app = "Editor";
  s.bundleId = "org.example.editor";
  for (int i = 0; i < spans; ++i) {
    engine::SessionSpan span;
    span.spanId = id + "-span-" + std::to_string(i);
    span.startedAt = start + i * 60'000;
    span.endedAt = start + i * 60'000 + 59'000;
    span.title = "Document " + std::to_string(i);
    s.spans.push_back(std::move(span));
  }
  return s;
}

fake::Reply accepted(std::uint64_t n) { return fake::json_reply(200, {{"accepted", n}}); }

}  // namespace api_test
