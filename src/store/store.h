// The engine's files: state.json, outbox.json and one history file per local day, with the day
// cache in memory. Every operation runs under the engine lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/state.h"

namespace store {

inline constexpr std::size_t kOutboxLimit = 5000;

struct Store {
  engine::State state;
  std::filesystem::path dir;
  std::filesystem::path history_dir;
  std::vector<engine::Session> outbox;
  std::map<std::string, std::vector<engine::Span>> days;
  std::set<std::string> dirty_days;
  bool dirty = false;
  bool outbox_dirty = false;

  // The cached spans of a day, reading its history file the first time. A file that cannot be
  // read counts as an empty day and is renamed aside, so the next save does not destroy it.
  std::vector<engine::Span>& day_mut(const std::string& key);

  // Copies of the spans overlapping a local day (the previous day's spans that reach into it
  // and the visible open span included), sorted by start; unclipped.
  std::vector<engine::Span> spans_of_day(const std::string& key);

  // Copies of the spans stored for the days `high` down to `low` whole 24-hour periods before
  // `now`, oldest first.
  std::vector<engine::Span> spans_in_days(std::int64_t now, int high, int low);

  // Writes every marked file through a synced temporary sibling and a rename. A write that
  // fails keeps its mark, so the next save tries again. Returns false when any write failed.
  bool save();
};

// The spans of a day file (also the older outbox form), or none when the file is missing or
// cannot be read as a whole.
std::optional<std::vector<engine::Span>> read_day_file(const std::filesystem::path& path);

// Whether the file exists (so a failed read means "unreadable" rather than "missing").
bool file_exists(const std::filesystem::path& path);

// Moves an unreadable file aside to "<name>.unreadable-<ms>" so that nothing is lost when
// defaults are written over it.
void set_aside(const std::filesystem::path& path, std::int64_t now);

// Writes `text` to `path` through "<stem>.json.tmp": created 0600, fsync'd, renamed into place.
bool write_file_atomic(const std::filesystem::path& path, const std::string& text);

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace store
