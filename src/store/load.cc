#include "store/load.h"

#include "sessions/sessions.h"
#include "store/store.h"

namespace store {

engine::State load_state(const std::filesystem::path& dir, std::int64_t now) {
  const auto path = dir / "state.json";
  if (auto text = read_file(path)) {
    if (auto state = engine::read_state(*text)) return std::move(*state);
    set_aside(path, now);
  } else if (file_exists(path)) {
    set_aside(path, now);  // there but not readable: the next save must not replace it
  }
  return engine::State{};
}

std::vector<engine::Session> load_outbox(const std::filesystem::path& dir, std::int64_t gap,
                                         std::int64_t now) {
  const auto path = dir / "outbox.json";
  auto text = read_file(path);
  if (!text) {
    if (file_exists(path)) set_aside(path, now);  // there but not readable
    return {};
  }
  if (auto sessions = engine::read_sessions(*text)) return std::move(*sessions);
  if (auto spans = engine::read_spans(*text)) {
    return sessions::build_sessions(std::move(*spans), gap).touched;
  }
  set_aside(path, now);
  return {};
}

void drop_empty_sessions(std::vector<engine::Session>& sessions) {
  std::erase_if(sessions, [](const engine::Session& s) { return s.spans.empty(); });
}

}  // namespace store
