// The local copy of the account's projects and assignment rules, as the engine holds it and the
// snapshot shows it. The service's readers of these records are in api/wire.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace api
