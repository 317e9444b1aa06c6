// What every server operation needs besides the engine: the device token store, the maker of
// HTTP clients and the clock. The shell builds one Link at start; tests build theirs with a fake
// token store, a client maker with a short time-out and a clock they move by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "api/token_store.h"
#include "engine/shared.h"

namespace api {

using ClientFactory = std::function<Client(const ClientParams&)>;
using Clock = std::function<std::int64_t()>;

// Clients with the given options (20 s time-out by default).
ClientFactory client_factory(ClientOptions options = {});

struct Link {
  engine::Shared engine;
  std::shared_ptr<TokenStore> tokens;
  ClientFactory make_client = client_factory();
  Clock clock;  // engine::now_ms when empty

  std::int64_t now() const;
};

// A client for the configured base address without a token (the pairing requests). Takes the
// engine lock only to copy what it needs.
Client anonymous_client(Link& link);

// A client for the connection's base address with the device token, and the token it carries
// (so that an answer can be matched to the token it was given for). None while the device is
// not connected: nothing is then sent.
struct Authorized {
  Client client;
  std::string token;
};
std::optional<Authorized> connected_client(Link& link);

// t + d without overflow.
std::int64_t add_ms(std::int64_t t, std::int64_t d);

}  // namespace api
