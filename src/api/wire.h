// The records the service sends back, with their readers.
//
// Replies are read leniently (members not named here are ignored) but a missing required
// member, a member given twice or a member of the wrong JSON kind makes the whole reply
// unreadable. Each reader throws json::ReadError whose text starts with the record's name.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/project_cache.h"
#include "base/state.h"

namespace api {

struct CreatePairingResponse {
  std::string pairingId;
  std::string userCode;
  std::string verificationUrl;
  std::string pollSecret;
  std::string expiresAt;
  std::uint64_t intervalSeconds = 0;
  bool operator==(const CreatePairingResponse&) const = default;
};

struct ExchangePending {
  bool operator==(const ExchangePending&) const = default;
};
struct ExchangeApproved {
  std::string token;
  engine::Device device;
  bool operator==(const ExchangeApproved&) const = default;
};
// Tagged by "status": "pending" or "approved".
using ExchangePairingResponse = std::variant<ExchangePending, ExchangeApproved>;

struct MeResponse {
  std::string userName;  // "user"."name"
  engine::Device device;
  engine::TrackerSettings settings;  // required, not null
  bool operator==(const MeResponse&) const = default;
};

struct RejectedSession {
  std::string id;
  std::string code;  // "" when absent
  bool operator==(const RejectedSession&) const = default;
};

struct PushActivityResponse {
  std::uint64_t accepted = 0;
  std::vector<RejectedSession> rejected;  // empty when absent
  bool operator==(const PushActivityResponse&) const = default;
};

// The reply records' names as the service names them; every reader error starts with one.
inline constexpr const char* kCreatePairingResponse = "struct CreatePairingResponse";
inline constexpr const char* kExchangePairingResponse = "internally tagged enum ExchangePairingResponse";
inline constexpr const char* kMeResponse = "struct MeResponse";
inline constexpr const char* kPushActivityResponse = "struct PushActivityResponse";
inline constexpr const char* kListProjectsResponse = "struct ListProjectsResponse";
inline constexpr const char* kListRulesResponse = "struct ListRulesResponse";
inline constexpr const char* kRule = "struct Rule";

CreatePairingResponse create_pairing_response_from_json(const json::Ordered& value);
ExchangePairingResponse exchange_pairing_response_from_json(const json::Ordered& value);
MeResponse me_response_from_json(const json::Ordered& value);
PushActivityResponse push_activity_response_from_json(const json::Ordered& value);

// Readers of the service's records; they throw json::ReadError naming the record. Members not
// named in the records are ignored; `clientName` absent or null is absent.
Project project_from_json(const json::Ordered& value);
Rule rule_from_json(const json::Ordered& value);
// The replies of GET "/projects" ({"projects": [...]}) and GET "/rules" ({"rules": [...]}).
std::vector<Project> list_projects_from_json(const json::Ordered& value);
std::vector<Rule> list_rules_from_json(const json::Ordered& value);

// Request bodies (sorted members when written).
json::Sorted create_pairing_request(const std::string& device_name, const std::string& version);
json::Sorted exchange_pairing_request(const std::string& poll_secret);
json::Sorted create_rule_request(const std::string& source, const std::string& pattern,
                                 const std::string& project_id);

// Runs a reader and prefixes any read error with the record's name as the service's records
// are named ("struct MeResponse", "internally tagged enum ExchangePairingResponse").
template <typename F>
auto read_record(const char* name, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw json::ReadError(std::string(name) + ": " + e.what());
  }
}

}  // namespace api
