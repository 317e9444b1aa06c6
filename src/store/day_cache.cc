#include "store/day_cache.h"

#include <algorithm>
#include <set>

namespace store {
namespace {

bool by_bundle(const DayApp& entry, const std::string& bundle_id) {
  return entry.bundleId < bundle_id;
}

// Brings one application's entry up to date: the name of its last span, or no entry when the
// day no longer has a span of it. The last span is usually near the end of the list.
void refresh_app(Day& day, const std::string& bundle_id) {
  auto last = std::find_if(day.spans.rbegin(), day.spans.rend(),
                           [&](const engine::Span& s) { return s.bundleId == bundle_id; });
  auto at = std::lower_bound(day.apps.begin(), day.apps.end(), bundle_id, by_bundle);
  const bool listed = at != day.apps.end() && at->bundleId == bundle_id;
  if (last == day.spans.rend()) {
    if (listed) day.apps.erase(at);
  } else if (listed) {
    at->app = last->app;
  } else {
    day.apps.insert(at, DayApp{bundle_id, last->app});
  }
}

}  // namespace

std::vector<DayApp> day_apps(const std::vector<engine::Span>& spans) {
  std::map<std::string, std::string> names;
  for (const auto& span : spans) names[span.bundleId] = span.app;
  std::vector<DayApp> apps;
  apps.reserve(names.size());
  for (auto& [id, app] : names) apps.push_back({id, std::move(app)});
  return apps;
}

const Day* DayCache::find(const std::string& key) const {
  auto it = days_.find(key);
  return it == days_.end() ? nullptr : &it->second;
}

const Day& DayCache::put_day(const std::string& key, std::vector<engine::Span> spans) {
  Day& day = days_[key];
  day.apps = day_apps(spans);
  day.spans = std::move(spans);
  return day;
}

void DayCache::put_span(const std::string& key, engine::Span span) {
  Day& day = days_[key];
  std::set<std::string> touched{span.bundleId};
  std::erase_if(day.spans, [&](const engine::Span& s) {
    if (s.id != span.id) return false;
    touched.insert(s.bundleId);
    return true;
  });
  const auto by_start = [](const engine::Span& a, const engine::Span& b) {
    return a.startedAt < b.startedAt;
  };
  if (std::is_sorted(day.spans.begin(), day.spans.end(), by_start)) {
    // Where a stable sort after appending would put it; the other spans keep their order, so
    // only the applications of the spans put in or taken out change.
    auto at = std::upper_bound(day.spans.begin(), day.spans.end(), span, by_start);
    day.spans.insert(at, std::move(span));
    for (const auto& bundle_id : touched) refresh_app(day, bundle_id);
  } else {
    // A file stored out of order: sorting moves other spans too.
    day.spans.push_back(std::move(span));
    std::stable_sort(day.spans.begin(), day.spans.end(), by_start);
    day.apps = day_apps(day.spans);
  }
}

bool DayCache::erase_span(const std::string& key, const std::string& id) {
  auto day = days_.find(key);
  if (day == days_.end()) return false;
  auto& spans = day->second.spans;
  auto at = std::find_if(spans.begin(), spans.end(), [&](const engine::Span& s) { return s.id == id; });
  if (at == spans.end()) return false;
  const std::string bundle_id = at->bundleId;
  spans.erase(at);
  refresh_app(day->second, bundle_id);
  return true;
}

}  // namespace store
