#include "engine/shared.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "store/days.h"

namespace engine {

namespace {

constexpr std::int64_t kLongestSleepMs = 86'400'000;

// The monotonic moment of engine time `t`, seen from engine time `now` (the wall clock in the
// program; a hand-moved one in tests).
std::chrono::steady_clock::time_point steady_time(std::int64_t now, std::int64_t t) {
  const std::int64_t ahead = t <= now ? 0 : std::min(t - now, kLongestSleepMs);
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead);
}

std::int64_t moved(std::int64_t t, std::int64_t by) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(t, by, &out)) {
    return by > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kSnapshotDays = 31;

}  // namespace

void Alarm::plan(const Inner& inner) {
  std::optional<std::int64_t> due = due_at_(inner);
  std::lock_guard lock(mutex_);
  planned_ = due;
}

void Alarm::check(const Inner& inner) {
  const std::optional<std::int64_t> due = due_at_(inner);
  if (!due) return;
  std::lock_guard lock(mutex_);
  if (planned_ && *planned_ <= *due) return;
  planned_ = due;
  moved_ = true;
  cv_.notify_one();
}

void Alarm::wait(const std::function<std::int64_t()>& clock,
                 std::chrono::steady_clock::time_point earliest) {
  std::this_thread::sleep_until(earliest);
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::int64_t now = clock();
    if (planned_ && *planned_ <= now) return;
    moved_ = false;
    const auto moved = [this] { return moved_; };
    if (!planned_) {
      cv_.wait(lock, moved);
    } else if (!cv_.wait_until(lock, steady_time(now, *planned_), moved)) {
      return;  // due, or a day has passed: the owner looks again
    }
  }
}

std::int64_t follow_clock(Inner& inner, ClockPair now) {
  const std::optional<ClockPair> seen = inner.clocks_seen;
  inner.clocks_seen = now;
  if (!seen) return 0;
  const std::int64_t step = (now.wall - seen->wall) - (now.mono - seen->mono);
  if (step < kClockStepMs && step > -kClockStepMs) return 0;
  // 0 stands for "due at once" and stays so.
  for (std::int64_t* at : {&inner.last_save_at, &inner.next_sync_at, &inner.next_refresh_at,
                           &inner.next_poll_at}) {
    if (*at != 0) *at = moved(*at, step);
  }
  if (inner.flush_at) inner.flush_at = moved(*inner.flush_at, step);
  return step;
}

void trim_day_cache(Inner& inner, std::int64_t now) {
  std::string today = store::day_key(now);
  if (today.empty() || today == inner.cache_day) return;
  const bool first = inner.cache_day.empty();
  inner.cache_day = today;
  if (first) return;  // the start trims on its own
  const std::string oldest = store::day_key(moved(now, -(kSnapshotDays + 1) * kDayMs));
  const std::string newest = store::day_key(moved(now, kDayMs));
  auto& store = inner.store;
  store.days.erase_if([&](const std::string& key) {
    return (key < oldest || key > newest) && !store.dirty_days.contains(key);
  });
}

bool open_web_url(Host& host, const std::string& url) {
  if (url.starts_with("https://") || url.starts_with("http://")) return host.open_url(url);
  return false;
}

Shared::Shared(Inner inner, std::shared_ptr<Host> host)
    : guarded_(std::make_shared<Guarded>()), host_(std::move(host)) {
  guarded_->inner = std::move(inner);
}

Section Shared::lock() const {
  return Section(std::unique_lock<std::timed_mutex>(guarded_->mutex), &guarded_->inner, host_.get());
}

std::optional<Section> Shared::try_lock_for(std::chrono::milliseconds limit) const {
  std::unique_lock<std::timed_mutex> lock(guarded_->mutex, limit);
  if (!lock.owns_lock()) return std::nullopt;
  return Section(std::move(lock), &guarded_->inner, host_.get());
}

void Section::release() {
  if (!lock_.owns_lock()) return;
  ring_alarms();
  lock_.unlock();
}

void Section::ring_alarms() {
  if (inner_->network_alarm) inner_->network_alarm->check(*inner_);
}

void Section::publish_if_changed(std::int64_t now) {
  if (!inner_->changed) {
    release();
    return;
  }
  publish_now(now);
}

void Section::publish(std::int64_t now) { publish_now(now); }

void Section::publish_now(std::int64_t now) {
  inner_->changed = false;
  Snapshot snapshot = Shared::snapshot(*inner_, now);
  snapshot.sequence = ++inner_->published;
  std::int64_t today = Shared::today_total_ms(inner_->store, now);
  release();
  host_->changed(snapshot, today);
}

std::int64_t Shared::today_total_ms(store::Store& store, std::int64_t now) {
  auto range = store::day_range(store::day_key(now));
  if (!range) return 0;
  std::int64_t total = 0;
  store.each_span_of_day(*range, [&](const Span& span) {
    total += std::min(range->end_ms, span.endedAt) - std::max(range->start_ms, span.startedAt);
  });
  return total;
}

}  // namespace engine
