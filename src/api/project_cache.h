// The local copy of the account's projects and assignment rules, and the readers of the
// service's project and rule records.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"

namespace api {

struct Project {
  std::string id;
  std::string name;
  std::string code;
  std::string color;
  std::optional<std::string> clientName;
  bool operator==(const Project&) const = default;
};

struct Rule {
  std::string id;
  std::string source;
  std::string pattern;
  std::string projectId;
  bool operator==(const Rule&) const = default;
};

struct ProjectCache {
  std::vector<Project> projects;
  std::vector<Rule> rules;
  std::optional<std::int64_t> fetchedAt;
  std::optional<std::string> error;
  bool busy = false;
  bool operator==(const ProjectCache&) const = default;
};

// Readers of the service's records; they throw json::ReadError naming the record. Members not
// named in the records are ignored; `clientName` absent or null is absent.
Project project_from_json(const json::Ordered& value);
Rule rule_from_json(const json::Ordered& value);
// The replies of GET "/projects" ({"projects": [...]}) and GET "/rules" ({"rules": [...]}).
inline constexpr const char* kListProjectsResponse = "struct ListProjectsResponse";
inline constexpr const char* kListRulesResponse = "struct ListRulesResponse";
inline constexpr const char* kRule = "struct Rule";
std::vector<Project> list_projects_from_json(const json::Ordered& value);
std::vector<Rule> list_rules_from_json(const json::Ordered& value);

// The reply of POST "/rules": one Rule, only whitespace after it.
std::expected<Rule, std::string> parse_rule(std::string_view bytes);

}  // namespace api
