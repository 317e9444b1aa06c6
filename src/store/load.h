// Reading the engine's files at start. A file that exists but cannot be read is moved aside
// ("<name>.unreadable-<ms>") before the defaults that replace it are ever saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/records.h"
#include "base/state.h"

namespace store {

// state.json of `dir`, or the default state.
engine::State load_state(const std::filesystem::path& dir, std::int64_t now);

// outbox.json of `dir`: a list of sessions, or the older form (a plain list of spans) grouped
// into sessions with `gap`; otherwise empty.
std::vector<engine::Session> load_outbox(const std::filesystem::path& dir, std::int64_t gap,
                                         std::int64_t now);

// Removes sessions without spans (they cannot arise, but a file may hold them).
void drop_empty_sessions(std::vector<engine::Session>& sessions);

}  // namespace store
