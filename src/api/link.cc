#include "api/link.h"

#include <limits>

#include "engine/clock.h"

namespace api {

ClientFactory client_factory(ClientOptions options) {
  return [options](const ClientSpec& spec) { return Client::make(spec, options); };
}

std::int64_t Link::now() const { return clock ? clock() : engine::now_ms(); }

Client anonymous_client(Link& link) {
  ClientSpec spec;
  {
    auto section = link.engine.lock();
    spec.base = section->default_base_url;
    spec.device_name = section->device_name;
    spec.version = section->version;
  }
  return link.make_client(spec);
}

std::optional<Authorized> connected_client(Link& link) {
  ClientSpec spec;
  {
    auto section = link.engine.lock();
    if (!section->connected()) return std::nullopt;
    spec.base = section->store.state.connection->baseUrl;
    spec.token = section->token;
    spec.device_name = section->device_name;
    spec.version = section->version;
  }
  std::string token = *spec.token;
  return Authorized{link.make_client(spec), std::move(token)};
}

std::int64_t add_ms(std::int64_t t, std::int64_t d) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(t, d, &out)) {
    return d > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace api
