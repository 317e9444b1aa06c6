// The engine's files: state.json, outbox.json (also its older form, a list of spans) and the
// day files. Whatever a reader takes is written and read back to the same records.
#include "base/records.h"
#include "base/state.h"
#include "fuzz_support.h"
#include "sessions/sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);

  if (auto state = engine::read_state(input)) {
    auto again = engine::read_state(engine::write_state(*state));
    fuzz::expect(again.has_value() && *again == *state, "state.json reads back as written");
  }
  if (auto sessions = engine::read_sessions(input)) {
    auto again = engine::read_sessions(engine::write_sessions(*sessions));
    fuzz::expect(again.has_value() && *again == *sessions, "outbox.json reads back as written");
  }
  // A day file, or an outbox of the older form grouped into sessions.
  if (auto spans = engine::read_spans(input)) {
    auto again = engine::read_spans(engine::write_spans(*spans));
    fuzz::expect(again.has_value() && *again == *spans, "a day file reads back as written");
    (void)sessions::build_sessions(std::move(*spans), 600'000);
  }
  return 0;
}
