// The one way the program talks to the service: a small client built for each operation, the
// request shape every call shares, and the one rule that turns every reply into a value or an
// ApiError.
//
// A request carries "accept" and "x-kelvo-client", the bearer token when the client holds one,
// and a compact JSON body whose objects list their members in byte order. TLS peers are
// verified, redirects are not followed, only http and https are spoken, and one request may take
// at most the client's time-out (20 s unless a test asks for less). Nothing is retried. The
// token never appears in an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "api/wire.h"
#include "base/json.h"

namespace api {

// The outcome of a failed call. `code` is "network" when no complete reply arrived (status 0),
// "internal" when a reply could not be understood, else the server's own code.
struct ApiError {
  std::string code;
  std::string message;  // the text shown to the user; also the error's text form
  std::uint16_t status = 0;
  bool operator==(const ApiError&) const = default;
};

template <typename T>
using Result = std::expected<T, ApiError>;

// A reply as it arrived: the HTTP status and the whole body.
struct RawReply {
  long status = 0;
  std::string body;
};

// The largest reply body each kind of call takes, error replies included; a longer body is
// not read to its end. A longer 2xx reply is an "internal" error; any other status keeps its
// own error, read from the part that arrived.
inline constexpr std::size_t kSmallReplyLimit = 64u << 10;    // a pairing, the device, one rule
inline constexpr std::size_t kAccountReplyLimit = 1u << 20;   // the account, an upload's result
inline constexpr std::size_t kListReplyLimit = 16u << 20;     // projects, rules, a day's blocks

// The reply rule, for a 2xx reply read as any JSON value (an empty body reads as "{}"; a member
// named twice keeps its later value) and for every other status.
Result<json::Ordered> read_reply(const RawReply& reply);

// The reply rule for a 2xx body read as a record by `read`, which throws json::ReadError (or a
// JSON library error) when the value does not have the record's shape. Every reader error
// names the record (`record_name`, as the service names it), also when the body is no single JSON
// value or gives a member twice.
template <typename Read>
auto read_typed_reply(const RawReply& reply, std::string_view record_name, Read&& read)
    -> Result<decltype(read(std::declval<const json::Ordered&>()))>;

// The error of a reply whose status is outside 200..299 (its body read as any JSON value).
ApiError error_from_reply(const RawReply& reply);

// "Unexpected answer from kelvo: " and the reader's text, with the reply's status.
ApiError unexpected_answer(long status, const std::string& reader_message);

// A value put into a URL path: every byte except the unreserved ones percent-encoded.
std::string percent_encode(std::string_view value);

// The base of every path: `base` with all trailing "/" removed, then "/api/v1".
std::string api_base(std::string_view base);

struct ClientOptions {
  std::chrono::milliseconds timeout{20'000};
};

// What a client is built from.
struct ClientParams {
  std::string base;  // the configured or connected base address, as stored
  std::optional<std::string> token;
  std::string device_name;
  std::string version;
};

enum class Method { Get, Post, Delete };

class Client {
 public:
  // Ends the process ("http client") when the HTTP layer cannot make a handle.
  static Client make(const ClientParams& params, ClientOptions options = {});

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  const std::string& base() const { return base_; }
  const std::string& client() const { return client_; }
  const std::string& device_name() const { return device_name_; }
  const std::string& version() const { return version_; }
  bool has_token() const { return token_.has_value(); }

  // One request: the raw reply, or a "network" error when no complete reply arrived (also
  // when the connection broke or the time ran out after the status line); its message says in
  // plain words what happened at which address, then gives the transport's own text. A body
  // longer than `limit` ends the transfer: see the limits above.
  Result<RawReply> send(Method method, std::string_view path, std::size_t limit,
                        const json::Sorted* body = nullptr);

  // One request read by the reply rule as a JSON value.
  Result<json::Ordered> request_json(Method method, std::string_view path, std::size_t limit,
                                     const json::Sorted* body = nullptr);

  // The typed calls of the service.
  Result<CreatePairingResponse> create_pairing();
  Result<ExchangePairingResponse> exchange_pairing(std::string_view pairing_id,
                                                   std::string_view poll_secret);
  Result<MeResponse> get_me();
  Result<void> delete_device();
  // `body` is the complete request text, written by the upload's own writer.
  Result<PushActivityResponse> push_activity(const std::string& body);
  Result<std::vector<Project>> list_projects();
  Result<std::vector<Rule>> list_rules();
  Result<Rule> create_rule(std::string_view source, std::string_view pattern,
                           std::string_view project_id);

 private:
  struct Handle;
  Client() = default;
  Result<RawReply> send_text(Method method, std::string_view path, std::size_t limit,
                             const std::string* body);

  std::string address_;  // the trimmed base
  std::string base_;
  std::string client_;
  std::string device_name_;
  std::string version_;
  std::optional<std::string> token_;
  ClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

// ---- implementation of the template above

template <typename Read>
auto read_typed_reply(const RawReply& reply, std::string_view record_name, Read&& read)
    -> Result<decltype(read(std::declval<const json::Ordered&>()))> {
  using T = decltype(read(std::declval<const json::Ordered&>()));
  if (reply.status < 200 || reply.status > 299) return std::unexpected(error_from_reply(reply));
  auto value = json::parse_strict(reply.body.empty() ? std::string_view("{}") : reply.body);
  if (!value) {
    return std::unexpected(unexpected_answer(reply.status, std::string(record_name) + ": " + value.error()));
  }
  auto record = json::read_guarded([&]() -> T { return read(*value); });
  if (!record) return std::unexpected(unexpected_answer(reply.status, record.error()));
  return std::move(*record);
}

}  // namespace api
