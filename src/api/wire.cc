#include "api/wire.h"

namespace api {
using json::Ordered;

CreatePairingResponse create_pairing_response_from_json(const Ordered& value) {
  return read_record(kCreatePairingResponse, [&] {
    json::as_object(value, "reply");
    CreatePairingResponse r;
    r.pairingId = json::required_text(value, "pairingId");
    r.userCode = json::required_text(value, "userCode");
    r.verificationUrl = json::required_text(value, "verificationUrl");
    r.pollSecret = json::required_text(value, "pollSecret");
    r.expiresAt = json::required_text(value, "expiresAt");
    r.intervalSeconds = json::as_u64(json::required(value, "intervalSeconds"), "intervalSeconds");
    return r;
  });
}

ExchangePairingResponse exchange_pairing_response_from_json(const Ordered& value) {
  return read_record(kExchangePairingResponse, [&]() -> ExchangePairingResponse {
    json::as_object(value, "reply");
    const std::string status = json::required_text(value, "status");
    if (status == "pending") return ExchangePending{};
    if (status == "approved") {
      return read_record("struct variant ExchangePairingResponse::Approved", [&] {
        ExchangeApproved approved;
        approved.token = json::required_text(value, "token");
        approved.device = read_record(
            "struct Device", [&] { return engine::device_from_json(json::required(value, "device")); });
        return approved;
      });
    }
    throw json::ReadError("status: unknown variant");
  });
}

MeResponse me_response_from_json(const Ordered& value) {
  return read_record(kMeResponse, [&] {
    json::as_object(value, "reply");
    MeResponse me;
    const Ordered& user = json::as_object(json::required(value, "user"), "user");
    me.userName = read_record("struct MeUser", [&] { return json::required_text(user, "name"); });
    me.device =
        read_record("struct Device", [&] { return engine::device_from_json(json::required(value, "device")); });
    me.settings = read_record("struct TrackerSettings", [&] {
      return engine::tracker_settings_from_json(json::required(value, "settings"));
    });
    return me;
  });
}

PushActivityResponse push_activity_response_from_json(const Ordered& value) {
  return read_record(kPushActivityResponse, [&] {
    json::as_object(value, "reply");
    PushActivityResponse r;
    r.accepted = json::as_u64(json::required(value, "accepted"), "accepted");
    if (const Ordered* rejected = json::optional(value, "rejected")) {
      json::as_array(*rejected, "rejected");
      for (const auto& entry : *rejected) {
        r.rejected.push_back(read_record("struct RejectedSession", [&] {
          json::as_object(entry, "rejected session");
          RejectedSession s;
          s.id = json::required_text(entry, "id");
          if (const Ordered* code = json::optional(entry, "code")) s.code = json::as_text(*code, "code");
          return s;
        }));
      }
    }
    return r;
  });
}

json::Sorted create_pairing_request(const std::string& device_name, const std::string& version) {
  json::Sorted client = json::Sorted::object();
  client["kind"] = "desktop";
  client["name"] = device_name;
  client["version"] = version;
  json::Sorted body = json::Sorted::object();
  body["client"] = std::move(client);
  return body;
}

json::Sorted exchange_pairing_request(const std::string& poll_secret) {
  json::Sorted body = json::Sorted::object();
  body["pollSecret"] = poll_secret;
  return body;
}

json::Sorted create_rule_request(const std::string& source, const std::string& pattern,
                                 const std::string& project_id) {
  json::Sorted body = json::Sorted::object();
  body["source"] = source;
  body["pattern"] = pattern;
  body["projectId"] = project_id;
  return body;
}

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

}  // namespace api
