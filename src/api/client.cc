#include "api/client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "base/text.h"

namespace api {
namespace {

[[noreturn]] void fatal_http_client() {
  std::fprintf(stderr, "kelvo: fatal: http client\n");
  std::abort();
}

// The body of one reply, up to its limit.
struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  const std::size_t n = size * count;
  if (n > sink->limit - sink->body.size()) {
    sink->body.append(data, sink->limit - sink->body.size());
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

// The configured base without its trailing "/": the service's address as errors name it.
std::string trimmed_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::uint16_t status_u16(long status) {
  if (status < 0) return 0;
  if (status > std::numeric_limits<std::uint16_t>::max()) return std::numeric_limits<std::uint16_t>::max();
  return static_cast<std::uint16_t>(status);
}

std::string http_status_text(long status) { return "HTTP " + std::to_string(status); }

const json::Ordered* member(const json::Ordered& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// The message of a request that got no complete reply: what happened, in plain words, naming the
// address the user configured (a default build's placeholder host reads as unknown), then the
// transport's own text.
std::string no_reply_message(const std::string& address, CURLcode code, const std::string& transport_text) {
  std::string plain;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      plain = address + " is not a known address";
      break;
    case CURLE_COULDNT_CONNECT:
      plain = "nothing answers at " + address;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      plain = address + " did not answer in time";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      plain = "no secure connection to " + address;
      break;
    default:
      plain = "the connection to " + address + " failed";
  }
  return plain + " (" + transport_text + ")";
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) fatal_http_client();
  (void)list.release();
  list.reset(grown);
}

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

ApiError unexpected_answer(long status, const std::string& reader_message) {
  return ApiError{"internal", "Unexpected answer from kelvo: " + reader_message, status_u16(status)};
}

ApiError error_from_reply(const RawReply& reply) {
  const std::uint16_t status = status_u16(reply.status);
  // Read as a plain JSON value: a member named twice keeps its later value.
  auto value = json::parse_lenient(reply.body);
  const json::Ordered* error = value ? member(*value, "error") : nullptr;
  if (!error) return ApiError{"internal", http_status_text(reply.status), status};

  ApiError out;
  out.status = status;
  const json::Ordered* message = member(*error, "message");
  out.message = message && message->is_string() ? message->get<std::string>()
                                                 : http_status_text(reply.status);
  const json::Ordered* issues = member(*error, "issues");
  if (issues && issues->is_array() && !issues->empty()) {
    const json::Ordered& first = (*issues)[0];
    const json::Ordered* path = member(first, "path");
    const json::Ordered* text = member(first, "message");
    out.message += " (";
    if (path && path->is_string()) out.message += path->get<std::string>();
    out.message += ": ";
    if (text && text->is_string()) out.message += text->get<std::string>();
    out.message += ")";
  }
  const json::Ordered* code = member(*error, "code");
  out.code = code && code->is_string() ? code->get<std::string>() : "internal";
  return out;
}

Result<json::Ordered> read_reply(const RawReply& reply) {
  if (reply.status < 200 || reply.status > 299) return std::unexpected(error_from_reply(reply));
  // Any JSON value, not a record: a member named twice keeps its later value.
  auto value = json::parse_lenient(reply.body.empty() ? std::string_view("{}") : reply.body);
  if (!value) return std::unexpected(unexpected_answer(reply.status, value.error()));
  return std::move(*value);
}

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string api_base(std::string_view base) { return trimmed_base(base) + "/api/v1"; }

Client Client::make(const ClientParams& params, ClientOptions options) {
  static std::once_flag global_init;
  std::call_once(global_init, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal_http_client();
  });
  Client client;
  client.address_ = trimmed_base(params.base);
  client.base_ = api_base(params.base);
  client.client_ = "desktop/" + params.version;
  client.device_name_ = params.device_name;
  client.version_ = params.version;
  client.token_ = params.token;
  client.options_ = options;
  client.handle_ = std::make_unique<Handle>();
  client.handle_->curl = curl_easy_init();
  if (!client.handle_->curl) fatal_http_client();
  return client;
}

Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<RawReply> Client::send(Method method, std::string_view path, std::size_t limit,
                              const json::Sorted* body) {
  if (!body) return send_text(method, path, limit, nullptr);
  const std::string text = json::write(*body);
  return send_text(method, path, limit, &text);
}

Result<RawReply> Client::send_text(Method method, std::string_view path, std::size_t limit,
                                   const std::string* body) {
  CURL* curl = handle_->curl;
  curl_easy_reset(curl);
  const std::string url = base_ + std::string(path);
  RawReply reply;
  Sink sink{{}, limit, false};
  char error_text[CURL_ERROR_SIZE] = {};

  Slist headers;
  append(headers, "accept: application/json");
  append(headers, "x-kelvo-client: " + client_);
  if (token_) append(headers, "authorization: Bearer " + *token_);
  if (body) {
    append(headers, "content-type: application/json");
    append(headers, "Expect:");  // send the body at once, without a 100-continue round
  }

  const auto timeout_ms = static_cast<long>(options_.timeout.count());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Refused before the body when its announced length is already too long.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  switch (method) {
    case Method::Get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    case Method::Delete:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else if (method == Method::Post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The header list holds the token: drop it from the handle before anything else happens.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  reply.body = std::move(sink.body);
  if (sink.too_large || (rc == CURLE_FILESIZE_EXCEEDED && reply.status != 0)) {
    // A reply arrived, too long to take whole: an error of its status, or a bad success.
    if (reply.status < 200 || reply.status > 299) return reply;
    return std::unexpected(unexpected_answer(
        reply.status, "the reply is longer than " + std::to_string(limit) + " bytes"));
  }
  if (rc != CURLE_OK) {
    // Also when a status line arrived but the body broke off or the time ran out: a cut reply
    // is no answer.
    const std::string transport_text = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc);
    return std::unexpected(ApiError{"network", engine::valid_utf8(no_reply_message(address_, rc, transport_text)), 0});
  }
  return reply;
}

Result<json::Ordered> Client::request_json(Method method, std::string_view path,
                                           std::size_t limit, const json::Sorted* body) {
  auto reply = send(method, path, limit, body);
  if (!reply) return std::unexpected(reply.error());
  return read_reply(*reply);
}

Result<CreatePairingResponse> Client::create_pairing() {
  const json::Sorted body = create_pairing_request(device_name_, version_);
  auto reply = send(Method::Post, "/pairings", kSmallReplyLimit, &body);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kCreatePairingResponse, create_pairing_response_from_json);
}

Result<ExchangePairingResponse> Client::exchange_pairing(std::string_view pairing_id,
                                                         std::string_view poll_secret) {
  const json::Sorted body = exchange_pairing_request(std::string(poll_secret));
  auto reply = send(Method::Post, "/pairings/" + percent_encode(pairing_id) + "/exchange",
                    kSmallReplyLimit, &body);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kExchangePairingResponse, exchange_pairing_response_from_json);
}

Result<MeResponse> Client::get_me() {
  auto reply = send(Method::Get, "/me", kAccountReplyLimit);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kMeResponse, me_response_from_json);
}

Result<void> Client::delete_device() {
  auto value = request_json(Method::Delete, "/me/device", kSmallReplyLimit);
  if (!value) return std::unexpected(value.error());
  return {};
}

Result<PushActivityResponse> Client::push_activity(const std::string& body) {
  auto reply = send_text(Method::Post, "/activity", kAccountReplyLimit, &body);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kPushActivityResponse, push_activity_response_from_json);
}

Result<std::vector<Project>> Client::list_projects() {
  auto reply = send(Method::Get, "/projects", kListReplyLimit);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kListProjectsResponse, list_projects_from_json);
}

Result<std::vector<Rule>> Client::list_rules() {
  auto reply = send(Method::Get, "/rules", kListReplyLimit);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kListRulesResponse, list_rules_from_json);
}

Result<Rule> Client::create_rule(std::string_view source, std::string_view pattern,
                                 std::string_view project_id) {
  const json::Sorted body =
      create_rule_request(std::string(source), std::string(pattern), std::string(project_id));
  auto reply = send(Method::Post, "/rules", kSmallReplyLimit, &body);
  if (!reply) return std::unexpected(reply.error());
  return read_typed_reply(*reply, kRule, rule_from_json);
}

}  // namespace api
