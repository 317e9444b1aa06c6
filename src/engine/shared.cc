#include "engine/shared.h"

#include "store/days.h"

namespace engine {

void open_web_url(Host& host, const std::string& url) {
  if (url.starts_with("https://") || url.starts_with("http://")) host.open_url(url);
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
  if (lock_.owns_lock()) lock_.unlock();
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
