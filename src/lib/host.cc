#include "lib/host.h"

#include "engine/tracker.h"

namespace lib {

AppHost::AppHost(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

void AppHost::set_flow(std::shared_ptr<updater::Flow> flow) {
  std::lock_guard lock(mutex_);
  flow_ = std::move(flow);
}

void AppHost::changed(const engine::Snapshot& snapshot, std::int64_t today_ms) {
  desktop_->emit_changed();
  rebuild_tray(snapshot, today_ms);
}

void AppHost::rebuild_tray(const engine::Snapshot& snapshot, std::int64_t today_ms) {
  TrayView view = tray_view(snapshot, today_ms, pending_version());
  {
    std::lock_guard lock(mutex_);
    if (snapshot.sequence < shown_sequence_) return;
    shown_sequence_ = snapshot.sequence;
    // Most publications (a new title, a longer span) leave the tray as it is: the main thread
    // is not woken to draw it again.
    if (latest_ == view) return;
    latest_ = std::move(view);
  }
  desktop_->on_main([this] {
    std::optional<TrayView> newest;
    {
      std::lock_guard lock(mutex_);
      newest = latest_;
    }
    if (newest) desktop_->show_tray(*newest);
  });
}

std::optional<std::string> AppHost::pending_version() const {
  std::shared_ptr<updater::Flow> flow;
  {
    std::lock_guard lock(mutex_);
    flow = flow_;
  }
  return flow ? flow->pending().version() : std::nullopt;
}

bool AppHost::open_url(const std::string& url) { return desktop_->open_url(url); }

void AppHost::set_launch_at_login(bool enabled) { desktop_->set_login_item(enabled); }

void AppHost::set_beta(bool enabled) {
  std::shared_ptr<updater::Flow> flow;
  {
    std::lock_guard lock(mutex_);
    flow = flow_;
  }
  if (flow) flow->set_beta(enabled);
}

void AppHost::check_updates() {
  std::shared_ptr<updater::Flow> flow;
  {
    std::lock_guard lock(mutex_);
    flow = flow_;
  }
  if (flow) flow->check_updates();
}

void refresh_tray(engine::Shared& shared, AppHost& host, std::int64_t now) {
  auto section = shared.lock();
  engine::Snapshot snapshot = engine::Shared::snapshot(*section, now);
  // Numbered like a publication, so that an older snapshot still on its way is dropped.
  snapshot.sequence = ++section->published;
  const std::int64_t today = engine::Shared::today_total_ms(section->store, now);
  section.release();
  host.rebuild_tray(snapshot, today);
}

void flush(engine::Shared& shared, std::int64_t now) {
  auto section = shared.lock();
  engine::close_span(*section, false, now);
  section.publish_if_changed(now);
}

bool flush_unpublished(engine::Shared& shared, std::int64_t now, std::chrono::milliseconds wait) {
  auto section = shared.try_lock_for(wait);
  if (!section) return false;
  engine::close_span(**section, false, now);
  (*section)->store.save();
  return true;
}

UpdateUi::UpdateUi(engine::Shared shared, std::shared_ptr<AppHost> host,
                   std::shared_ptr<Desktop> desktop, std::function<std::int64_t()> clock)
    : shared_(std::move(shared)),
      host_(std::move(host)),
      desktop_(std::move(desktop)),
      clock_(std::move(clock)) {}

bool UpdateUi::beta_enabled() {
  const std::int64_t now = clock_();
  auto section = shared_.lock();
  const bool beta = section->store.state.prefs.beta;
  section.publish_if_changed(now);
  return beta;
}

void UpdateUi::flush() { lib::flush(shared_, clock_()); }

void UpdateUi::refresh_tray() { lib::refresh_tray(shared_, *host_, clock_()); }

void UpdateUi::show_dialog(updater::Dialog dialog, std::function<void(bool confirmed)> on_answer) {
  desktop_->show_dialog(std::move(dialog), std::move(on_answer));
}

}  // namespace lib
