// The request shape, the one reply rule and the transport's failures, against the fake service.
#include "api/client.h"
#include "api/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <filesystem>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "fake_service.h"

namespace {

// A certificate for 127.0.0.1 signed by its own key, as PEM files.
bool write_self_signed(const std::filesystem::path& cert_path, const std::filesystem::path& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86'400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = "127.0.0.1";
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  if (!san) return false;
  X509_add_ext(cert.get(), san, -1);
  X509_EXTENSION_free(san);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;

  std::unique_ptr<FILE, decltype(&fclose)> cert_file(fopen(cert_path.c_str(), "w"), fclose);
  std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(key_path.c_str(), "w"), fclose);
  return cert_file && key_file && PEM_write_X509(cert_file.get(), cert.get()) == 1 &&
         PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

using api::ApiError;
using api::Client;
using api::ClientParams;
using api::Method;
using api::RawReply;
using testing::EndsWith;
using testing::StartsWith;

struct ReplyCase {
  long status;
  std::string body;
  std::optional<std::string> value;  // the JSON text of a success
  ApiError error;                    // otherwise
};

TEST(ReplyRule, OneRuleForEveryReply) {
  const std::vector<ReplyCase> cases = {
      {200, "", "{}", {}},
      {204, "", "{}", {}},
      {201, " {\"a\":[1,2]}\n", "{\"a\":[1,2]}", {}},
      {200, "{\"a\":1} x", {}, {"internal", "Unexpected answer from kelvo: not a single JSON value", 200}},
      // A plain value, not a record: a member named twice keeps its later value.
      {200, "{\"a\":1,\"a\":2}", "{\"a\":2}", {}},
      {500, "<html>oops</html>", {}, {"internal", "HTTP 500", 500}},
      {404, "{\"message\":\"gone\"}", {}, {"internal", "HTTP 404", 404}},
      {400, "{\"error\":\"bad\"}", {}, {"internal", "HTTP 400", 400}},
      {401, "{\"error\":{\"code\":\"unauthorized\",\"message\":\"Sign in again\"}}", {},
       {"unauthorized", "Sign in again", 401}},
      {422,
       "{\"error\":{\"code\":\"C\",\"message\":\"M\",\"issues\":[{\"path\":\"P\",\"message\":\"Q\"},"
       "{\"path\":\"X\",\"message\":\"Y\"}]}}",
       {}, {"C", "M (P: Q)", 422}},
      {422, "{\"error\":{\"code\":\"C\",\"message\":\"M\",\"issues\":[]}}", {}, {"C", "M", 422}},
      {422, "{\"error\":{\"code\":\"C\",\"message\":\"M\",\"issues\":[{\"message\":\"Q\"}]}}", {},
       {"C", "M (: Q)", 422}},
      {409, "{\"error\":{\"code\":\"\"}}", {}, {"", "HTTP 409", 409}},
      {409, "{\"error\":{\"code\":5,\"message\":7}}", {}, {"internal", "HTTP 409", 409}},
      {403, "{\"error\":{\"code\":\"x\",\"code\":\"pairing_denied\",\"message\":\"No\"}}", {},
       {"pairing_denied", "No", 403}},
      {302, "", {}, {"internal", "HTTP 302", 302}},
      // Nesting beyond the reader's limit: a bad success, and for other statuses their own error.
      {200, std::string(513, '[') + std::string(513, ']'), {},
       {"internal", "Unexpected answer from kelvo: nested deeper than 512 levels", 200}},
      {200, std::string(512, '[') + std::string(512, ']'),
       std::string(512, '[') + std::string(512, ']'), {}},
      {500, "{\"error\":" + std::string(600, '[') + std::string(600, ']') + "}", {},
       {"internal", "HTTP 500", 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto result = api::read_reply(RawReply{c.status, c.body});
    if (c.value) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(json::write(*result), *c.value);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(ReplyRule, TypedReadOfAnEmptyBodyFailsWithTheReadersText) {
  auto me = api::read_typed_reply(RawReply{200, ""}, api::kMeResponse, api::me_response_from_json);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code, "internal");
  EXPECT_EQ(me.error().status, 200);
  EXPECT_EQ(me.error().message, "Unexpected answer from kelvo: struct MeResponse: user: missing");

  // Records, unlike plain values, refuse a member named twice.
  auto twice = api::read_typed_reply(RawReply{200, R"({"status":"pending","status":"approved"})"},
                                     api::kExchangePairingResponse, api::exchange_pairing_response_from_json);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message,
            "Unexpected answer from kelvo: internally tagged enum ExchangePairingResponse: member given twice: "
            "/status");
  auto approved = api::read_typed_reply(RawReply{200, R"({"status":"approved","device":{}})"},
                                        api::kExchangePairingResponse, api::exchange_pairing_response_from_json);
  ASSERT_FALSE(approved);
  EXPECT_EQ(approved.error().message,
            "Unexpected answer from kelvo: internally tagged enum ExchangePairingResponse: struct "
            "variant ExchangePairingResponse::Approved: token: missing");
}

// Every way a 2xx body can fail to be the record names the record, as the service names it.
TEST(ReplyRule, EveryUnreadableRecordIsNamed) {
  using Read = std::function<std::optional<ApiError>(const RawReply&)>;
  auto reader = [](const char* record, auto read) -> Read {
    return [=](const RawReply& reply) -> std::optional<ApiError> {
      auto result = api::read_typed_reply(reply, record, read);
      if (result) return std::nullopt;
      return result.error();
    };
  };
  const std::vector<std::pair<std::string, Read>> records = {
      {"struct CreatePairingResponse", reader(api::kCreatePairingResponse, api::create_pairing_response_from_json)},
      {"internally tagged enum ExchangePairingResponse",
       reader(api::kExchangePairingResponse, api::exchange_pairing_response_from_json)},
      {"struct MeResponse", reader(api::kMeResponse, api::me_response_from_json)},
      {"struct PushActivityResponse", reader(api::kPushActivityResponse, api::push_activity_response_from_json)},
      {"struct ListProjectsResponse", reader(api::kListProjectsResponse, api::list_projects_from_json)},
      {"struct ListRulesResponse", reader(api::kListRulesResponse, api::list_rules_from_json)},
      {"struct Rule", reader(api::kRule, api::rule_from_json)},
  };
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {R"({"id":"a","id":"b"})", "member given twice: /id"},
      {R"({"x":{"y":1,"y":1}})", "member given twice: /x/y"},
      {"{} x", "not a single JSON value"},
      {"<html>fine</html>", "not a single JSON value"},
      {"[1,2", "not a single JSON value"},
  };
  for (const auto& [name, read] : records) {
    for (const auto& [body, reason] : bodies) {
      SCOPED_TRACE(name + " " + body);
      const auto error = read(RawReply{201, body});
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(*error, (ApiError{"internal", "Unexpected answer from kelvo: " + name + ": " + reason, 201}));
    }
  }
}

TEST(RequestShape, BaseLosesEveryTrailingSlash) {
  EXPECT_EQ(api::api_base("https://h.example//"), "https://h.example/api/v1");
  EXPECT_EQ(api::api_base("https://h.example"), "https://h.example/api/v1");
  EXPECT_EQ(api::percent_encode("a/b c%é~"), "a%2Fb%20c%25%C3%A9~");
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(service.start(), 0); }

  Client make(std::optional<std::string> token, std::string base = "",
              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Client::make(ClientParams{base.empty() ? service.base_url() : base, std::move(token),
                                   "kelvo Desktop on test", "1.2.3"},
                        {timeout});
  }

  fake::Service service;
};

TEST_F(ClientTest, HeadersBearerAndSortedCompactBody) {
  service.enqueue("POST", "/api/v1/rules",
                  fake::json_reply(201, {{"id", "r1"}, {"source", "app"}, {"pattern", "x"}, {"projectId", "p"}}));
  service.enqueue("GET", "/api/v1/me", fake::json_reply(500, {}));

  Client client = make("secret-token", service.base_url() + "//");
  auto rule = client.create_rule("app", "org.example.*", "p-1");
  ASSERT_TRUE(rule) << rule.error().message;
  EXPECT_EQ(rule->id, "r1");
  (void)make(std::nullopt).get_me();

  auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/v1/rules");
  EXPECT_EQ(log[0].header("accept"), "application/json");
  EXPECT_EQ(log[0].header("x-kelvo-client"), "desktop/1.2.3");
  EXPECT_EQ(log[0].header("authorization"), "Bearer secret-token");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_FALSE(log[0].has_header("user-agent"));
  EXPECT_EQ(log[0].body, R"({"pattern":"org.example.*","projectId":"p-1","source":"app"})");

  EXPECT_EQ(log[1].method, "GET");
  EXPECT_FALSE(log[1].has_header("authorization"));
  EXPECT_FALSE(log[1].has_header("content-type"));
  EXPECT_EQ(log[1].body, "");
}

TEST_F(ClientTest, PairingIdIsPercentEncodedAndNothingIsRetried) {
  service.enqueue("POST", "/api/v1/pairings/a%2F..%2Fme%20x/exchange", fake::json_reply(503, {}));
  auto reply = make(std::nullopt).exchange_pairing("a/../me x", "s");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().status, 503);
  auto log = service.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/api/v1/pairings/a%2F..%2Fme%20x/exchange");
  EXPECT_EQ(log[0].body, R"({"pollSecret":"s"})");
}

TEST_F(ClientTest, DeleteDeviceAcceptsAnEmptyNoContentReply) {
  service.enqueue("DELETE", "/api/v1/me/device", fake::text_reply(204, ""));
  EXPECT_TRUE(make("t").delete_device());
}

TEST_F(ClientTest, RedirectsAreNotFollowed) {
  fake::Reply moved = fake::text_reply(302, "");
  moved.headers.emplace("Location", "/elsewhere");
  service.enqueue("GET", "/api/v1/me", moved);
  service.enqueue("GET", "/elsewhere", fake::json_reply(200, {}));
  auto me = make("t").get_me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), (ApiError{"internal", "HTTP 302", 302}));
  EXPECT_EQ(service.requests().size(), 1u);
}

// Replies longer than their kind allows end the transfer: a success becomes a reply error, an
// error keeps its status. Each case is sent with an announced length and chunked.
TEST_F(ClientTest, RepliesAreCappedByKind) {
  const nlohmann::json pairing = {{"pairingId", "p"},     {"userCode", "U"},
                                  {"verificationUrl", "https://app.kelvo.example/pair"},
                                  {"pollSecret", "s"},    {"expiresAt", "2099-01-01T00:00:00Z"},
                                  {"intervalSeconds", 5}};
  // A pairing padded with white space to exactly the limit of its kind, and one byte more.
  std::string at_limit = pairing.dump();
  at_limit.resize(api::kSmallReplyLimit, ' ');
  const std::string over_limit = at_limit + " ";
  // An account whose private domains take 200 KB: more than a pairing may take, fine for an
  // account.
  nlohmann::json me = {{"user", {{"name", "Ada"}}},
                       {"device", {{"id", "d"}, {"kind", "desktop"}, {"name", "n"}, {"createdAt", "c"}}},
                       {"settings", {{"privateDomains", nlohmann::json::array()},
                                     {"flushIntervalSeconds", 60},
                                     {"idleTimeoutSeconds", 300},
                                     {"sessionGapSeconds", 900}}}};
  for (int i = 0; i < 10'000; ++i) me["settings"]["privateDomains"].push_back("host-" + std::to_string(i) + ".example");
  const std::string large_account = me.dump();
  ASSERT_GT(large_account.size(), api::kSmallReplyLimit);

  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "announced length");
    auto reply = [&](int status, std::string body) {
      fake::Reply r = fake::text_reply(status, std::move(body));
      r.chunked = chunked;
      return r;
    };
    service.enqueue("POST", "/api/v1/pairings", reply(200, at_limit));
    service.enqueue("POST", "/api/v1/pairings", reply(200, over_limit));
    service.enqueue("POST", "/api/v1/pairings", reply(401, std::string(4u << 20, 'x')));
    service.enqueue("GET", "/api/v1/me", reply(200, large_account));
    Client client = make("t");

    auto fits = client.create_pairing();
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->pairingId, "p");
    auto too_long = client.create_pairing();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), (ApiError{"internal", "Unexpected answer from kelvo: the reply is longer than 65536 bytes", 200}));
    // An error status stays itself, so that an unauthorised reply still signs the device out.
    auto refused = client.create_pairing();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (ApiError{"internal", "HTTP 401", 401}));
    auto account = client.get_me();
    ASSERT_TRUE(account) << account.error().message;
    EXPECT_EQ(account->settings.privateDomains.size(), 10'000u);
  }
}

// Without a reply the message says, in plain words, what happened at which address (the base as
// configured, without its trailing "/"), then gives the transport's own text.
TEST_F(ClientTest, TransportFaultsAreNetworkErrorsThatNameTheAddress) {
  const std::string token = "very-secret-token";
  auto expect_network = [&](const std::string& base, std::chrono::milliseconds timeout, const std::string& begins) {
    auto me = make(token, base, timeout).get_me();
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().code, "network");
    EXPECT_EQ(me.error().status, 0);
    EXPECT_THAT(me.error().message, StartsWith(begins + " ("));
    EXPECT_THAT(me.error().message, EndsWith(")"));
    EXPECT_GT(me.error().message.size(), begins.size() + 3) << "no transport text";
    EXPECT_EQ(me.error().message.find(token), std::string::npos);
  };

  {
    SCOPED_TRACE("refused port");
    fake::Service gone;
    const int port = gone.start();
    ASSERT_NE(port, 0);
    gone.stop();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    expect_network(address + "/", std::chrono::seconds(5), "nothing answers at " + address);
  }
  {
    SCOPED_TRACE("a host name no one knows (a default build's placeholder host)");
    // Longer than a slow resolver's own give-up time, so that its answer is the one seen.
    expect_network("https://api.kelvo.example//", std::chrono::seconds(15),
                   "https://api.kelvo.example is not a known address");
  }
  {
    SCOPED_TRACE("a server that never answers");
    service.enqueue("GET", "/api/v1/me", fake::held(fake::json_reply(200, {})));
    expect_network("", std::chrono::milliseconds(300), service.base_url() + " did not answer in time");
    service.release();
  }
  {
    SCOPED_TRACE("a 200 whose body is cut short");
    fake::Reply cut = fake::json_reply(200, {{"user", {{"name", "Ada"}}}});
    cut.cut_after = 5;
    service.enqueue("GET", "/api/v1/me", cut);
    expect_network("", std::chrono::seconds(5), "the connection to " + service.base_url() + " failed");
  }
  {
    SCOPED_TRACE("schemes other than http and https");
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(service.port());
    expect_network(ftp, std::chrono::seconds(5), "the connection to " + ftp + " failed");
    expect_network("file:///etc", std::chrono::seconds(5), "the connection to file:///etc failed");
  }
}

TEST_F(ClientTest, SelfSignedTlsPeerIsRefused) {
  char pattern[] = "/tmp/kelvo-tls-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  ASSERT_TRUE(write_self_signed(dir / "cert.pem", dir / "key.pem"));

  fake::Service tls(fake::Service::Tls{(dir / "cert.pem").string(), (dir / "key.pem").string()});
  ASSERT_NE(tls.start(), 0);
  tls.set_default("GET", "/api/v1/me", fake::json_reply(200, {}));
  auto me = make("t", tls.base_url()).get_me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code, "network");
  EXPECT_EQ(me.error().status, 0);
  EXPECT_TRUE(tls.requests().empty());
  EXPECT_THAT(me.error().message, StartsWith("no secure connection to " + tls.base_url() + " ("));
  EXPECT_NE(me.error().message.find("certificate"), std::string::npos) << me.error().message;
  tls.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
