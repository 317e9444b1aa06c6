#include "updater/flow.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "context/config.h"
#include "updater/version.h"

namespace updater {
namespace {

// A failure to start a thread is a broken invariant.
void spawn(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "kelvo: cannot start a thread: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

std::string beta_endpoint(std::string_view release_host) {
  return "https://" + std::string(release_host) +
         "/kelvo/desktop/releases/v2/beta/{{target}}/{{arch}}/latest.json";
}

// ---- Pending and Wake

std::optional<std::string> Pending::version() const {
  std::lock_guard lock(mutex_);
  if (!slot_) return std::nullopt;
  return slot_->release.version;
}

void Pending::store(PendingUpdate update) {
  std::optional<PendingUpdate> old(std::move(update));
  {
    std::lock_guard lock(mutex_);
    slot_.swap(old);
  }
  // `old` (the earlier update and its bytes) is released here, outside the lock.
}

std::optional<PendingUpdate> Pending::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(slot_, std::nullopt);
}

bool Pending::release_prerelease() {
  std::optional<PendingUpdate> dropped;
  {
    std::lock_guard lock(mutex_);
    if (slot_ && is_prerelease(slot_->release.version)) dropped = std::exchange(slot_, std::nullopt);
  }
  return dropped.has_value();
}

void Wake::wake() {
  {
    std::lock_guard lock(mutex_);
    flag_ = true;
  }
  cv_.notify_all();
}

Wake::Reason Wake::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [this] { return flag_; });
  return std::exchange(flag_, false) ? Reason::woken : Reason::timed_out;
}

// ---- texts

Dialog restart_question(std::string_view version) {
  return Dialog{"Update available",
                "kelvo Desktop " + std::string(version) +
                    " is ready. Restart now to update? Tracking goes on right after the restart.",
                "Restart now", "Later"};
}

Dialog install_failure(std::string_view error, std::string_view maker_domain) {
  return Dialog{"Update failed",
                "The update could not be installed: " + std::string(error) +
                    "\n\nkelvo keeps running. You can also download the new version from " +
                    std::string(maker_domain) + ".",
                "OK", std::nullopt};
}

Dialog restart_failure(std::string_view error) {
  return Dialog{"Update installed",
                "kelvo Desktop could not restart: " + std::string(error) +
                    "\n\nThe new version starts the next time you open kelvo.",
                "OK", std::nullopt};
}

Dialog check_message(std::string message) {
  return Dialog{"Check for updates", std::move(message), "OK", std::nullopt};
}

std::string no_self_update_message(std::string_view version) {
  return "This build of kelvo Desktop (" + std::string(version) +
         ") does not update itself. To get a newer version, update it the way you installed it.";
}

// ---- the channel choice

ChannelAnswer choose(ChannelAnswer stable, std::optional<Release> beta) {
  if (!beta) return stable;
  if (!stable || !*stable) return beta;
  const auto stable_version = parse_version((*stable)->version);
  const auto beta_version = parse_version(beta->version);
  const bool beta_newer = beta_version && (!stable_version || compare(*beta_version, *stable_version) > 0);
  if (beta_newer) return beta;
  return stable;
}

// ---- settings

FlowSettings settings_from_context(UpdaterConfig updater) {
  const auto& config = context::config();
  FlowSettings settings;
  settings.current_version = std::string(config.version);
  settings.self_updating = !updater.pubkey.empty();
  settings.maker_domain = std::string(context::web_domain(config.api_host));
  settings.beta_endpoint = beta_endpoint(config.release_host);
  settings.make_updater = updater_factory(std::move(updater));
  return settings;
}

// ---- the flow

std::shared_ptr<Flow> Flow::create(FlowSettings settings, std::shared_ptr<Ui> ui) {
  return std::shared_ptr<Flow>(new Flow(std::move(settings), std::move(ui)));
}

Flow::Flow(FlowSettings settings, std::shared_ptr<Ui> ui)
    : settings_(std::move(settings)), ui_(std::move(ui)) {}

void Flow::write_error(const std::string& line) const {
  if (settings_.write_error) {
    settings_.write_error(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::expected<std::optional<std::string>, std::string> Flow::check_for_update() {
  const bool beta = ui_->beta_enabled();
  auto stable_updater = settings_.make_updater(std::nullopt);
  if (!stable_updater) return std::unexpected(stable_updater.error());
  ChannelAnswer stable = (*stable_updater)->check();

  std::optional<Release> beta_release;
  if (beta) {
    auto beta_updater = settings_.make_updater(std::vector<std::string>{settings_.beta_endpoint});
    ChannelAnswer answer = beta_updater ? (*beta_updater)->check() : std::unexpected(beta_updater.error());
    if (answer) {
      beta_release = std::move(*answer);
    } else {
      write_error("kelvo: beta update check failed: " + answer.error());
    }
  }

  ChannelAnswer chosen = choose(std::move(stable), std::move(beta_release));
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  Release release = std::move(**chosen);
  auto package = (*stable_updater)->download(release);
  if (!package) return std::unexpected(package.error());
  const std::string version = release.version;
  pending_.store(PendingUpdate{std::move(release), std::move(*package)});
  ui_->refresh_tray();
  prompt_restart(version);
  return version;
}

void Flow::manual_check() {
  if (!settings_.self_updating) {
    ui_->show_dialog(check_message(no_self_update_message(settings_.current_version)), {});
    return;
  }
  auto result = check_for_update();
  if (!result) {
    write_error("kelvo: update check failed: " + result.error());
    ui_->show_dialog(check_message("Could not check for updates: " + result.error()), {});
  } else if (!*result) {
    ui_->show_dialog(check_message("kelvo Desktop " + settings_.current_version + " is the newest version."), {});
  }
}

void Flow::check_updates() {
  if (auto version = pending_.version()) {
    prompt_restart(*version);
    return;
  }
  spawn([self = shared_from_this()] { self->manual_check(); });
}

void Flow::set_beta(bool enabled) {
  if (!enabled && pending_.release_prerelease()) ui_->refresh_tray();
  wake_.wake();
}

void Flow::prompt_restart(const std::string& version) {
  // The dialog holds the flow weakly: the flow holds the Ui, which may keep the answer.
  ui_->show_dialog(restart_question(version), [weak = weak_from_this()](bool restart_now) {
    if (auto self = weak.lock()) spawn([self, restart_now] { self->on_prompt_result(restart_now); });
  });
}

void Flow::on_prompt_result(bool restart_now) {
  if (restart_now) install_and_restart();
}

void Flow::install_and_restart() {
  auto update = pending_.take();
  if (!update) return;
  ui_->flush();
  auto updater = settings_.make_updater(std::nullopt);
  if (!updater) return fail_install(updater.error());
  if (auto verified = (*updater)->verify(update->release, update->package); !verified) {
    return fail_install(verified.error());
  }
  if (auto installed = (*updater)->install(update->release, update->package); !installed) {
    return fail_install(installed.error());
  }
  update.reset();
  // Returns only when the new program could not be started; it is installed all the same, so
  // this is not reported as a failed install.
  const std::string error = (*updater)->restart();
  write_error("kelvo: update installed, restart failed: " + error);
  ui_->show_dialog(restart_failure(error), {});
}

void Flow::fail_install(const std::string& error) {
  write_error("kelvo: update install failed: " + error);
  ui_->show_dialog(install_failure(error, settings_.maker_domain), {});
}

Wake::Reason Flow::loop_round(const std::function<std::chrono::steady_clock::time_point()>& now) {
  if (!settings_.self_updating) {
    if (!std::exchange(said_no_self_update_, true)) write_error(std::string(kNoSelfUpdateLine));
  } else if (!pending_.version()) {
    if (auto result = check_for_update(); !result) {
      write_error("kelvo: update check failed: " + result.error());
    }
  }
  return wake_.wait_until(now() + kLoopPeriod);
}

void Flow::update_loop() {
  for (;;) loop_round([] { return std::chrono::steady_clock::now(); });
}

std::expected<void, std::string> Flow::start_update_loop() {
  try {
    std::thread([self = shared_from_this()] { self->update_loop(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the updater thread: ") + e.what());
  }
  return {};
}

}  // namespace updater
