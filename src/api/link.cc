#include "api/link.h"

#include <limits>

#include "base/clock.h"

namespace api {

ClientFactory client_factory(ClientOptions options) {
  return [options](const ClientParams& params) { return Client::make(params, options); };
}

std::int64_t Link::now() const { return clock ? clock() : engine::now_ms(); }

Client anonymous_client(Link& link) {
  ClientParams params;
  {
    auto section = link.engine.lock();
    params.base = section->default_base_url;
    params.device_name = section->device_name;
    params.version = section->version;
  }
  return link.make_client(params);
}

std::optional<Authorized> connected_client(Link& link) {
  ClientParams params;
  {
    auto section = link.engine.lock();
    if (!section->connected()) return std::nullopt;
    params.base = section->store.state.connection->baseUrl;
    params.token = section->token;
    params.device_name = section->device_name;
    params.version = section->version;
  }
  std::string token = *params.token;
  return Authorized{link.make_client(params), std::move(token)};
}

std::int64_t add_ms(std::int64_t t, std::int64_t d) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(t, d, &out)) {
    return d > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace api
