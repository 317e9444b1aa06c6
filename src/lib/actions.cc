#include "lib/actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "api/account.h"
#include "api/blocks.h"
#include "api/network.h"
#include "api/pairing.h"
#include "api/projects.h"
#include "engine/tracker.h"
#include "store/folders.h"

namespace engine {
namespace {

// A section that certainly changed what the snapshot shows: state.json is rewritten (with the
// outbox and day files the section marked), then the change is published.
void commit(Section& section, std::int64_t now) {
  section->store.dirty = true;
  section->store.save();
  section.publish(now);
}

struct Runner {
  ActionContext& context;
  std::int64_t now;

  Shared& shared() { return context.link.engine; }

  void operator()(action::Connect) { api::connect(context.link); }

  void operator()(action::CancelPairing) { api::cancel_pairing(shared(), now); }

  void operator()(action::OpenPairing) {
    std::optional<std::string> url;
    {
      auto section = shared().lock();
      if (const auto& pairing = section->store.state.pairing) url = pairing->verificationUrl;
      section.publish_if_changed(now);
    }
    if (url) open_web_url(shared().host(), *url);
  }

  void operator()(action::Disconnect) { api::disconnect(context.link, true); }

  void operator()(action::SyncNow) { api::sync_now(context.link); }

  void operator()(action::SetPaused a) {
    auto section = shared().lock();
    if (a.paused) close_span(*section, false, now);
    section->store.state.prefs.paused = a.paused;
    commit(section, now);
  }

  void operator()(action::SetPrivateApp a) {
    auto section = shared().lock();
    const auto& open = section->store.state.tracker.open;
    if (open && open->bundleId == a.bundleId) close_span(*section, false, now);
    auto& apps = section->store.state.prefs.privateApps;
    std::erase(apps, a.bundleId);
    if (a.is_private) apps.push_back(a.bundleId);
    commit(section, now);
  }

  void operator()(action::SetLaunchAtLogin a) {
    shared().host().set_launch_at_login(a.enabled);
    auto section = shared().lock();
    section->store.state.prefs.launchAtLogin = a.enabled;
    commit(section, now);
  }

  void operator()(action::SetBeta a) {
    {
      auto section = shared().lock();
      section->store.state.prefs.beta = a.enabled;
      commit(section, now);
    }
    shared().host().set_beta(a.enabled);
  }

  void operator()(action::CheckUpdates) { shared().host().check_updates(); }

  void operator()(action::SetAgentContext a) {
    auto section = shared().lock();
    section->store.state.prefs.agentContext = a.enabled;
    if (!a.enabled) section->agent_contexts.clear();
    commit(section, now);
  }

  // On X11 the observer reads window titles whenever the display answers, and KWin's and the
  // wlroots compositors' readers need nothing either; GNOME on Wayland needs our Shell extension,
  // which this installs and enables.
  void operator()(action::RequestAccessibility) {
    if (context.request_window_titles) context.request_window_titles();
  }

  void operator()(action::RequestBrowserAccess a) {
    if (context.request_browser_access) context.request_browser_access(std::move(a.bundleId), shared());
  }

  void operator()(action::OpenKelvo) {
    std::string url;
    {
      auto section = shared().lock();
      const auto& connection = section->store.state.connection;
      url = connection ? connection->baseUrl : section->default_base_url;
      section.publish_if_changed(now);
    }
    // Like every address handed to the opener: web addresses only.
    open_web_url(shared().host(), url);
  }

  void operator()(action::OpenToday a) {
    if (!api::is_day_text(a.day)) return;
    if (auto url = today_url(web_base_url(shared(), now), a.day)) {
      open_web_url(shared().host(), *url);
    }
  }

  void operator()(action::ClearHistory) {
    auto section = shared().lock();
    std::error_code ignored;
    std::filesystem::remove_all(section->store.history_dir, ignored);
    (void)store::make_private_dirs(section->store.history_dir);
    section->store.days.clear();
    section->store.dirty_days.clear();
    forget_closed_spans(*section);
    // Saved at once: state.json still holds the span closed last, which the next start would
    // store again after a crash. No day file is left to write.
    section->store.save();
    section.publish(now);
  }

  void operator()(action::LoadProjects) { api::load_projects(context.link, false); }

  void operator()(action::AssignProject a) {
    std::vector<api::RuleTarget> targets;
    targets.reserve(a.targets.size());
    for (auto& target : a.targets) {
      targets.push_back({std::move(target.source), std::move(target.pattern)});
    }
    api::assign_project(context.link, a.projectId, targets);
  }
};

}  // namespace

void run_action(ActionContext& context, Action action) {
  const std::int64_t now = context.link.now();
  std::visit(Runner{context, now}, std::move(action));
}

std::string web_base_url(Shared& shared, std::int64_t now) {
  auto section = shared.lock();
  const auto& connection = section->store.state.connection;
  std::string url = connection ? connection->baseUrl : section->default_base_url;
  section.publish_if_changed(now);
  return url;
}

std::optional<std::string> today_url(std::string_view base, std::string_view day) {
  if (!api::is_day_text(day)) return std::nullopt;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/app/today?day=" + std::string(day);
}

}  // namespace engine
