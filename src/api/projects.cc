#include "api/projects.h"

#include "api/account.h"

namespace api {
namespace {

api::ProjectCache& cache_of(engine::Inner& inner) {
  if (!inner.projects) inner.projects = api::ProjectCache{};
  return *inner.projects;
}

bool is_stale(const std::optional<api::ProjectCache>& cache, std::int64_t now) {
  if (!cache || !cache->fetchedAt) return true;
  // A fetch time ahead of the clock counts as fresh; an age too large to compute is stale.
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, *cache->fetchedAt, &age)) return now > *cache->fetchedAt;
  return age >= kProjectsFreshMs;
}

}  // namespace

void load_projects(Link& link, bool force) {
  const std::int64_t now = link.now();
  bool fetch = false;
  {
    auto section = link.engine.lock();
    fetch = section->connected() && (force || is_stale(section->projects, now));
    section.publish_if_changed(now);
  }
  if (!fetch) return;
  auto authorized = connected_client(link);
  if (!authorized) return;

  Result<std::pair<std::vector<Project>, std::vector<Rule>>> fetched =
      std::unexpected(ApiError{});
  if (auto projects = authorized->client.list_projects(); !projects) {
    fetched = std::unexpected(projects.error());
  } else if (auto rules = authorized->client.list_rules(); !rules) {
    fetched = std::unexpected(rules.error());
  } else {
    fetched = std::pair{std::move(*projects), std::move(*rules)};
  }
  if (!fetched && fetched.error().status == 401) {
    on_api_error(link, fetched.error(), authorized->token);
    return;
  }

  auto section = link.engine.lock();
  const std::int64_t t = link.now();
  auto& cache = cache_of(*section);
  cache.fetchedAt = t;
  if (fetched) {
    cache.projects = std::move(fetched->first);
    cache.rules = std::move(fetched->second);
    cache.error.reset();
  } else {
    cache.error = fetched.error().message;
  }
  section.publish(t);
}

void set_projects_busy(engine::Shared& engine, bool busy, std::int64_t now) {
  auto section = engine.lock();
  cache_of(*section).busy = busy;
  section.publish(now);
}

void finish_assign(engine::Shared& engine, const std::optional<ApiError>& failure,
                   std::int64_t now) {
  auto section = engine.lock();
  auto& cache = cache_of(*section);
  cache.busy = false;
  if (failure) cache.error = "Could not assign: " + failure->message;
  section.publish(now);
}

void assign_project(Link& link, const std::string& project_id,
                    const std::vector<RuleTarget>& targets) {
  {
    auto section = link.engine.lock();
    const bool connected = section->connected();
    section.publish_if_changed(link.now());
    if (!connected) return;
  }
  set_projects_busy(link.engine, true, link.now());
  auto authorized = connected_client(link);
  if (!authorized) {
    finish_assign(link.engine, std::nullopt, link.now());
    return;
  }

  std::optional<ApiError> failure;
  std::size_t posted = 0;
  for (const auto& target : targets) {
    if (target.source != "app" && target.source != "web" && target.source != "code") continue;
    if (posted == kAssignTargetLimit) break;
    ++posted;
    auto rule = authorized->client.create_rule(target.source, target.pattern, project_id);
    if (!rule) {
      failure = rule.error();
      break;
    }
  }
  if (failure && failure->status == 401) {
    set_projects_busy(link.engine, false, link.now());
    on_api_error(link, *failure, authorized->token);
    return;
  }
  load_projects(link, /*force=*/true);
  finish_assign(link.engine, failure, link.now());
}

}  // namespace api
