// Every reader of the service's replies, under the one reply rule, with any status.
#include "api/client.h"
#include "api/wire.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the status, the second the reader.
  static constexpr long kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 422, 500};
  const long status = kStatuses[data[0] % std::size(kStatuses)];
  const api::RawReply reply{status, std::string(fuzz::text(data + 2, size - 2))};
  switch (data[1] % 8) {
    case 0: (void)api::read_typed_reply(reply, api::kCreatePairingResponse, api::create_pairing_response_from_json); break;
    case 1: (void)api::read_typed_reply(reply, api::kExchangePairingResponse, api::exchange_pairing_response_from_json); break;
    case 2: (void)api::read_typed_reply(reply, api::kMeResponse, api::me_response_from_json); break;
    case 3: (void)api::read_typed_reply(reply, api::kPushActivityResponse, api::push_activity_response_from_json); break;
    case 4: (void)api::read_typed_reply(reply, api::kListProjectsResponse, api::list_projects_from_json); break;
    case 5: (void)api::read_typed_reply(reply, api::kListRulesResponse, api::list_rules_from_json); break;
    case 6: (void)api::read_typed_reply(reply, api::kRule, api::rule_from_json); break;
    default: {
      auto value = api::read_reply(reply);
      if (value) (void)json::write(*value);  // the "blocks" reply, handed on to the page
      else fuzz::expect(value.error().status == status, "an error keeps the reply's status");
    }
  }
  return 0;
}
