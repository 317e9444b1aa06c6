// The engine's files: state.json, outbox.json and one history file per local day, with the day
// cache in memory. Every operation runs under the engine lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/state.h"
#include "store/atomic_write.h"
#include "store/day_cache.h"
#include "store/days.h"
#include "store/written_files.h"

namespace store {

inline constexpr std::size_t kOutboxLimit = 5000;

struct Store {
  engine::State state;
  std::filesystem::path dir;
  std::filesystem::path history_dir;
  std::vector<engine::Session> outbox;
  DayCache days;
  std::set<std::string> dirty_days;
  bool dirty = false;
  bool outbox_dirty = false;
  // outbox.json lags behind only by newer copies of sessions that are open in the state (see
  // engine::upsert_outbox). state.json, written at every save, holds those sessions, and the
  // outbox takes them from it again at the next start; so this alone does not rewrite
  // outbox.json, which can be megabytes. It is written with the next change that state.json
  // cannot restore, or when state.json itself could not be written.
  bool outbox_behind = false;
  // Ids of the sessions put into the outbox, not as open sessions of the state, since outbox.json
  // was last written: a closed session is in no file until outbox.json holds it.
  std::set<std::string> unwritten_sessions;
  // What the last saves wrote, so that a file is not rewritten with the bytes it holds.
  WrittenFiles written;

  // The cached spans of a day, reading its history file the first time. A file that cannot be
  // read counts as an empty day and is renamed aside, so the next save does not destroy it.
  const std::vector<engine::Span>& day(const std::string& key);
  // The applications of a day (see DayCache), reading its file the first time like day().
  const std::vector<DayApp>& day_apps(const std::string& key);

  // Stores a closed span in the day it started on (replacing a span with its id, keeping the
  // day in start order) and marks that day's file for the next save. The same id in the day
  // before or after (stored there in another time zone) is taken out of it.
  void put_span(engine::Span span);
  // Stores a span unless its day already holds it as it is: the last closed span, which
  // state.json may hold while its day file could not be written.
  void put_span_if_missing(const engine::Span& span);

  // Copies of the spans overlapping a local day (the spans of the day files before and after it
  // that reach into it, each span once, and the visible open span included), sorted by start;
  // unclipped.
  std::vector<engine::Span> spans_of_day(const std::string& key);
  // The same spans without copies, in the order of the previous day, the day, the next day,
  // then the visible open span (unsorted).
  void each_span_of_day(const DayRange& range, const std::function<void(const engine::Span&)>& visit);

  // Copies of the spans stored for the days `high` down to `low` whole 24-hour periods before
  // `now`, oldest first.
  std::vector<engine::Span> spans_in_days(std::int64_t now, int high, int low);

  // Writes every marked file with write_file_atomic (state.json by swapping with its kept
  // temporary file, the others by a rename), unless the file already holds those bytes: the day
  // files and outbox.json first, then state.json. A write that fails keeps its mark, so the next
  // save tries again. After a failed day or outbox write, state.json is written only while it
  // holds what those files lack (as the open or recent span, or an open session); otherwise the
  // one it replaced is the only record of it, and it stays until those files are written.
  // Returns false when any write failed or state.json was kept back.
  bool save();

 private:
  const Day& loaded_day(const std::string& key);
  // Whether state.json, written now, holds every span and session that only memory has.
  bool state_holds_unwritten() const;

  // Ids of the spans stored in each marked day since its file was last written.
  std::map<std::string, std::set<std::string>> unwritten_spans_;
};

// The spans of a day file (also the older outbox form), or none when the file is missing or
// cannot be read as a whole.
std::optional<std::vector<engine::Span>> read_day_file(const std::filesystem::path& path);

// Whether the file exists (so a failed read means "unreadable" rather than "missing").
bool file_exists(const std::filesystem::path& path);

// Moves an unreadable file aside to "<name>.unreadable-<ms>" so that nothing is lost when
// defaults are written over it.
void set_aside(const std::filesystem::path& path, std::int64_t now);

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace store
