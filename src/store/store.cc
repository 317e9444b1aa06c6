#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/clock.h"
#include "store/days.h"

namespace store {
namespace fs = std::filesystem;

namespace {

std::filesystem::path day_path(const fs::path& history_dir, const std::string& key) {
  return history_dir / (key + ".json");
}

bool write_all(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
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

bool write_file_atomic(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp.replace_extension(".json.tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) return false;
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

std::optional<std::vector<engine::Span>> read_day_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto spans = engine::read_spans(*text);
  if (!spans) return std::nullopt;
  return std::move(*spans);
}

std::vector<engine::Span>& Store::day_mut(const std::string& key) {
  auto it = days.find(key);
  if (it != days.end()) return it->second;
  fs::path path = day_path(history_dir, key);
  auto spans = read_day_file(path);
  if (!spans) {
    if (file_exists(path)) set_aside(path, engine::now_ms());
    spans.emplace();
  }
  return days.emplace(key, std::move(*spans)).first->second;
}

std::vector<engine::Span> Store::spans_of_day(const std::string& key) {
  auto range = day_range(key);
  if (!range) return {};
  std::vector<engine::Span> list = day_mut(range->previous_key);
  const auto& today = day_mut(range->key);
  list.insert(list.end(), today.begin(), today.end());
  if (auto open = engine::visible_open_span(state.tracker)) {
    std::erase_if(list, [&](const engine::Span& s) { return s.id == open->id; });
    list.push_back(std::move(*open));
  }
  std::erase_if(list, [&](const engine::Span& s) {
    return !(s.endedAt > range->start_ms && s.startedAt < range->end_ms);
  });
  std::stable_sort(list.begin(), list.end(), [](const engine::Span& a, const engine::Span& b) {
    return a.startedAt < b.startedAt;
  });
  return list;
}

std::vector<engine::Span> Store::spans_in_days(std::int64_t now, int high, int low) {
  std::vector<engine::Span> list;
  for (int k = high; k >= low; --k) {
    const auto& day = day_mut(day_key(now - static_cast<std::int64_t>(k) * 86'400'000));
    list.insert(list.end(), day.begin(), day.end());
  }
  return list;
}

bool Store::save() {
  bool all_ok = true;
  if (dirty) {
    bool ok = write_file_atomic(dir / "state.json", engine::write_state(state));
    dirty = !ok;
    all_ok = all_ok && ok;
  }
  if (outbox_dirty) {
    bool ok = write_file_atomic(dir / "outbox.json", engine::write_sessions(outbox));
    outbox_dirty = !ok;
    all_ok = all_ok && ok;
  }
  std::set<std::string> failed;
  for (const auto& key : dirty_days) {
    auto it = days.find(key);
    if (it == days.end()) continue;  // no longer cached: nothing to write
    if (!write_file_atomic(day_path(history_dir, key), engine::write_spans(it->second))) {
      failed.insert(key);
    }
  }
  all_ok = all_ok && failed.empty();
  dirty_days = std::move(failed);
  return all_ok;
}

}  // namespace store
