#include "engine/shared.h"

#include <algorithm>
#include <thread>

#include "store/days.h"

namespace engine {

namespace {

constexpr std::int64_t kLongestSleepMs = 86'400'000;

// The wall-clock moment of engine time `t`, seen from engine time `now` (the same clock in the
// program; a hand-moved one in tests). Wall-clock waits end on time across a suspend.
std::chrono::system_clock::time_point wall_time(std::int64_t now, std::int64_t t) {
  const std::int64_t ahead = t <= now ? 0 : std::min(t - now, kLongestSleepMs);
  return std::chrono::system_clock::now() + std::chrono::milliseconds(ahead);
}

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

void Alarm::wait(const std::function<std::int64_t()>& clock, std::int64_t earliest) {
  std::this_thread::sleep_until(wall_time(clock(), earliest));
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::int64_t now = clock();
    if (planned_ && *planned_ <= now) return;
    moved_ = false;
    const auto moved = [this] { return moved_; };
    if (!planned_) {
      cv_.wait(lock, moved);
    } else if (!cv_.wait_until(lock, wall_time(now, *planned_), moved)) {
      return;  // due, or a day has passed: the owner looks again
    }
  }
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
