#include "engine/shared.h"

#include <map>
#include <string_view>

#include "store/days.h"

namespace engine {
namespace {

using json::Ordered;

// The applications of the spans stored for the last 31 days, oldest day first, each under its
// newest name. Goes through the day cache's per-day applications, not the spans: the days'
// entries taken in order give each application the name of its last span, as the spans would.
std::vector<KnownApp> known_apps(store::Store& store, std::int64_t now) {
  constexpr std::int64_t kDayMs = 86'400'000;
  // Views into the day cache, which loading further days does not move.
  std::map<std::string_view, std::string_view> names;
  for (std::int64_t k = 30; k >= 0; --k) {
    for (const auto& entry : store.day_apps(store::day_key(now - k * kDayMs))) {
      names.insert_or_assign(entry.bundleId, entry.app);
    }
  }
  std::vector<KnownApp> list;
  list.reserve(names.size());
  for (const auto& [id, app] : names) list.push_back({std::string(id), std::string(app)});
  sort_by_lower_name(list);
  return list;
}

}  // namespace

Ordered to_json(const api::ProjectCache& cache) {
  Ordered out = Ordered::object();
  Ordered projects = Ordered::array();
  for (const auto& p : cache.projects) {
    Ordered project = Ordered::object();
    project["id"] = p.id;
    project["name"] = p.name;
    project["code"] = p.code;
    project["color"] = p.color;
    project["clientName"] = p.clientName ? Ordered(*p.clientName) : Ordered(nullptr);
    projects.push_back(std::move(project));
  }
  out["projects"] = std::move(projects);
  Ordered rules = Ordered::array();
  for (const auto& r : cache.rules) {
    Ordered rule = Ordered::object();
    rule["id"] = r.id;
    rule["source"] = r.source;
    rule["pattern"] = r.pattern;
    rule["projectId"] = r.projectId;
    rules.push_back(std::move(rule));
  }
  out["rules"] = std::move(rules);
  if (cache.fetchedAt) out["fetchedAt"] = *cache.fetchedAt;
  if (cache.error) out["error"] = *cache.error;
  out["busy"] = cache.busy;
  return out;
}

Ordered to_json(const Snapshot& s) {
  Ordered out = Ordered::object();
  out["version"] = s.version;
  out["platform"] = s.platform;
  out["prefs"] = to_json(s.prefs);
  out["open"] = to_json(s.open);
  out["idle"] = s.idle;
  out["canReadTitles"] = s.canReadTitles;
  if (s.readingNotice) out["readingNotice"] = *s.readingNotice;
  out["connection"] = s.connection ? to_json(*s.connection) : Ordered(nullptr);
  out["pairing"] = s.pairing ? to_json(*s.pairing, /*with_poll_secret=*/true) : Ordered(nullptr);
  if (s.unopenedUrl) out["unopenedUrl"] = *s.unopenedUrl;
  out["sync"] = to_json(s.sync);
  out["outboxSize"] = s.outboxSize;
  out["settings"] = s.settings ? to_json(*s.settings) : Ordered(nullptr);
  Ordered known = Ordered::array();
  for (const auto& app : s.knownApps) {
    known.push_back(Ordered{{"bundleId", app.bundleId}, {"app", app.app}});
  }
  out["knownApps"] = std::move(known);
  Ordered browsers = Ordered::array();
  for (const auto& b : s.browsers) {
    browsers.push_back(Ordered{
        {"bundleId", b.bundleId}, {"app", b.app}, {"access", observe::access_text(b.access)}});
  }
  out["browsers"] = std::move(browsers);
  if (s.projects) out["projects"] = to_json(*s.projects);
  return out;
}

Snapshot Shared::snapshot(Inner& inner, std::int64_t now) {
  const State& state = inner.store.state;
  Snapshot s;
  s.version = inner.version;
  s.platform = kPlatform;
  s.prefs = state.prefs;
  s.open = visible_open_span(state.tracker);
  s.idle = inner.idle && !inner.own_app_front;
  s.canReadTitles = !inner.last_reading || inner.last_reading->ax_trusted;
  if (inner.last_reading) s.readingNotice = inner.last_reading->notice;
  if (inner.token) {
    s.connection = state.connection;
    s.projects = inner.projects;
  }
  if (state.pairing) {
    s.pairing = state.pairing;
    s.pairing->pollSecret.clear();
    s.unopenedUrl = inner.unopened_url;
  }
  s.sync = state.sync;
  s.outboxSize = inner.store.outbox.size();
  s.settings = state.settings;
  s.knownApps = known_apps(inner.store, now);
  s.browsers = browser_list(inner, s.knownApps);
  return s;
}

}  // namespace engine
