#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "base/clock.h"
#include "store/days.h"

namespace store {
namespace fs = std::filesystem;

namespace {

std::filesystem::path day_path(const fs::path& history_dir, const std::string& key) {
  return history_dir / (key + ".json");
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool file_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void set_aside(const fs::path& path, std::int64_t now) {
  fs::path aside = path;
  aside += ".unreadable-" + std::to_string(now);
  std::error_code ec;
  fs::rename(path, aside, ec);
}

std::optional<std::vector<engine::Span>> read_day_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto spans = engine::read_spans(*text);
  if (!spans) return std::nullopt;
  return std::move(*spans);
}

const Day& Store::loaded_day(const std::string& key) {
  if (const Day* cached = days.find(key)) return *cached;
  fs::path path = day_path(history_dir, key);
  auto spans = read_day_file(path);
  if (!spans) {
    if (file_exists(path)) set_aside(path, engine::now_ms());
    spans.emplace();
  }
  return days.put_day(key, std::move(*spans));
}

const std::vector<engine::Span>& Store::day(const std::string& key) { return loaded_day(key).spans; }

const std::vector<DayApp>& Store::day_apps(const std::string& key) { return loaded_day(key).apps; }

void Store::put_span(engine::Span span) {
  std::string key = day_key(span.startedAt);
  // A span stored before under another zone's day (resumed, then stored again after the zone
  // changed) leaves that day: each span is kept under one day only.
  if (auto range = day_range(key)) {
    for (const std::string& other : {range->previous_key, day_key(range->end_ms)}) {
      if (other.empty() || other == key) continue;
      (void)loaded_day(other);
      if (days.erase_span(other, span.id)) dirty_days.insert(other);
    }
  }
  (void)loaded_day(key);
  unwritten_spans_[key].insert(span.id);
  days.put_span(key, std::move(span));
  dirty_days.insert(std::move(key));
}

void Store::put_span_if_missing(const engine::Span& span) {
  const auto& spans = day(day_key(span.startedAt));
  if (std::find(spans.begin(), spans.end(), span) == spans.end()) put_span(span);
}

void Store::each_span_of_day(const DayRange& range,
                             const std::function<void(const engine::Span&)>& visit) {
  const auto open = engine::visible_open_span(state.tracker);
  // A resumed open span may also be stored: it is listed once, as it is now. A span is listed
  // once also when files of two zones hold it.
  std::unordered_set<std::string_view> seen;
  const auto listed = [&](const engine::Span& s) {
    return (!open || s.id != open->id) && s.endedAt > range.start_ms && s.startedAt < range.end_ms &&
           seen.insert(s.id).second;
  };
  // Files are named by the local day of the zone that wrote them: a span of this day, written
  // in another zone, may lie in the day file before or after.
  const std::string next_key = day_key(range.end_ms);
  const auto& previous = day(range.previous_key);
  const auto& today = day(range.key);
  const auto& next = next_key.empty() ? today : day(next_key);
  for (const auto& s : previous) {
    if (listed(s)) visit(s);
  }
  for (const auto& s : today) {
    if (listed(s)) visit(s);
  }
  if (&next != &today) {
    for (const auto& s : next) {
      if (listed(s)) visit(s);
    }
  }
  if (open && open->endedAt > range.start_ms && open->startedAt < range.end_ms) visit(*open);
}

std::vector<engine::Span> Store::spans_of_day(const std::string& key) {
  auto range = day_range(key);
  if (!range) return {};
  std::vector<engine::Span> list;
  each_span_of_day(*range, [&](const engine::Span& s) { list.push_back(s); });
  std::stable_sort(list.begin(), list.end(), [](const engine::Span& a, const engine::Span& b) {
    return a.startedAt < b.startedAt;
  });
  return list;
}

std::vector<engine::Span> Store::spans_in_days(std::int64_t now, int high, int low) {
  std::vector<engine::Span> list;
  for (int k = high; k >= low; --k) {
    const auto& spans = day(day_key(now - static_cast<std::int64_t>(k) * 86'400'000));
    list.insert(list.end(), spans.begin(), spans.end());
  }
  return list;
}

bool Store::state_holds_unwritten() const {
  const auto& tracker = state.tracker;
  const auto in_tracker = [&](const std::string& id) {
    return (tracker.open && tracker.open->id == id) || (tracker.recent && tracker.recent->id == id);
  };
  for (const auto& [key, ids] : unwritten_spans_) {
    if (!std::all_of(ids.begin(), ids.end(), in_tracker)) return false;
  }
  if (unwritten_sessions.empty()) return true;
  const auto& open = state.sessions.open;
  // A session the service has taken since has left the outbox and needs no file.
  return std::none_of(outbox.begin(), outbox.end(), [&](const engine::Session& s) {
    return unwritten_sessions.contains(s.id) &&
           std::none_of(open.begin(), open.end(), [&](const engine::Session& o) { return o.id == s.id; });
  });
}

bool Store::save() {
  const auto write = [&](const fs::path& path, const std::string& text, Replace how = Replace::Rename) {
    return written.write(path, text, how) != WrittenFiles::Outcome::Failed;
  };
  bool outbox_failed = false;
  const auto write_outbox = [&] {
    bool ok = write(dir / "outbox.json", engine::write_sessions(outbox));
    outbox_dirty = !ok;
    outbox_behind = !ok && outbox_behind;
    if (ok) unwritten_sessions.clear();
    outbox_failed = !ok;
    return ok;
  };
  bool all_ok = true;
  // The outbox and the days before the state: a session that closed, or a span that is no
  // longer the recent one, leaves state.json, so it must be in its file before state.json stops
  // holding it.
  if (outbox_dirty) all_ok = write_outbox() && all_ok;
  std::set<std::string> failed;
  for (const auto& key : dirty_days) {
    const Day* cached = days.find(key);
    if (!cached) continue;  // no longer cached: nothing to write
    if (!write(day_path(history_dir, key), engine::write_spans(cached->spans))) {
      failed.insert(key);
    }
  }
  all_ok = all_ok && failed.empty();
  dirty_days = std::move(failed);
  // What is written, skipped or no longer marked (the history was cleared) is in no danger.
  std::erase_if(unwritten_spans_, [&](const auto& entry) { return !dirty_days.contains(entry.first); });
  if (dirty) {
    // Rewritten every few seconds while a span is open: swapped, not renamed, so that each
    // write neither creates nor frees a file.
    bool ok = state_holds_unwritten() && write(dir / "state.json", engine::write_state(state), Replace::Swap);
    dirty = !ok;
    all_ok = all_ok && ok;
  }
  // Without a current state.json, nothing could bring a lagging outbox up to date.
  if (outbox_behind && dirty && !outbox_failed) all_ok = write_outbox() && all_ok;
  return all_ok;
}

}  // namespace store
