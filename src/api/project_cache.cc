#include "api/project_cache.h"

#include "api/wire.h"

namespace api {
using json::Ordered;

Project project_from_json(const Ordered& value) {
  return read_record("struct Project", [&] {
    json::as_object(value, "project");
    Project p;
    p.id = json::required_text(value, "id");
    p.name = json::required_text(value, "name");
    p.code = json::required_text(value, "code");
    p.color = json::required_text(value, "color");
    if (const Ordered* client = json::optional(value, "clientName")) {
      p.clientName = json::as_text(*client, "clientName");
    }
    return p;
  });
}

Rule rule_from_json(const Ordered& value) {
  return read_record(kRule, [&] {
    json::as_object(value, "rule");
    Rule r;
    r.id = json::required_text(value, "id");
    r.source = json::required_text(value, "source");
    r.pattern = json::required_text(value, "pattern");
    r.projectId = json::required_text(value, "projectId");
    return r;
  });
}

std::vector<Project> list_projects_from_json(const Ordered& value) {
  return read_record(kListProjectsResponse, [&] {
    json::as_object(value, "reply");
    const Ordered& list = json::as_array(json::required(value, "projects"), "projects");
    std::vector<Project> out;
    out.reserve(list.size());
    for (const auto& entry : list) out.push_back(project_from_json(entry));
    return out;
  });
}

std::vector<Rule> list_rules_from_json(const Ordered& value) {
  return read_record(kListRulesResponse, [&] {
    json::as_object(value, "reply");
    const Ordered& list = json::as_array(json::required(value, "rules"), "rules");
    std::vector<Rule> out;
    out.reserve(list.size());
    for (const auto& entry : list) out.push_back(rule_from_json(entry));
    return out;
  });
}

std::expected<Rule, std::string> parse_rule(std::string_view bytes) {
  auto value = json::parse_strict(bytes);
  if (!value) return std::unexpected(value.error());
  return json::read_guarded([&] { return rule_from_json(*value); });
}

}  // namespace api
