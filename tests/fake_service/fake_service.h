// A scripted stand-in for the service on 127.0.0.1, for tests and for running by hand.
//
// Each route (method and path as sent, query not included) has a queue of replies, used in order, and
// an optional default reply for when the queue is empty; a request nobody scripted gets a 404.
// A reply can be delayed, held until the test releases it, or cut off after part of its body.
// Every request is logged with its headers (names in lower case), its body and the status and
// delay of the reply it was given.
//
// Control routes, which are not logged: GET /__fake/requests (the log as JSON), POST
// /__fake/release (releases every held reply), POST /__fake/script (adds routes, same form as
// load_script).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::multimap<std::string, std::string> headers;  // more reply headers
  std::chrono::milliseconds delay{0};
  bool hold = false;  // answer only after release()
  // Announce the whole body but send only this many bytes of it, then close the connection.
  std::optional<std::size_t> cut_after;
  // Send the body in chunks without announcing its length.
  bool chunked = false;
};

// Shorthands.
Reply json_reply(int status, const nlohmann::json& body);
Reply text_reply(int status, std::string body);
Reply held(Reply reply);

struct Recorded {
  std::string method;
  std::string path;    // as sent (percent-encoding kept), without the query
  std::string target;  // as sent, query included
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The reply it was given (when it was sent, for a delayed one).
  int reply_status = 0;
  std::chrono::milliseconds reply_delay{0};

  bool has_header(const std::string& name) const;
  std::string header(const std::string& name) const;  // "" when absent
  nlohmann::json to_json() const;
};

class Service {
 public:
  struct Tls {
    std::string cert_file;
    std::string key_file;
  };

  Service();
  explicit Service(Tls tls);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on `host`, a loopback address, (port 0: any free port) on a thread of its own;
  // returns the port. Returns 0 when it cannot listen.
  int start(int port = 0, const std::string& host = "127.0.0.1");
  // Releases held replies and stops listening.
  void stop();

  int port() const { return port_; }
  // "http://<host>:<port>" ("https://" with TLS).
  std::string base_url() const;

  void enqueue(const std::string& method, const std::string& path, Reply reply);
  void set_default(const std::string& method, const std::string& path, Reply reply);

  // Releases every reply held at this moment.
  void release();
  std::size_t held() const;
  // Waits (at most `timeout`) until `count` replies are held; whether they are.
  bool wait_for_held(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests(const std::string& method, const std::string& path) const;
  void clear_requests();

  // Adds the routes of a script: {"routes": [{"method": "POST", "path": "/api/v1/pairings",
  // "replies": [REPLY...], "default": REPLY}]} with REPLY = {"status": 200, "body": <any JSON;
  // a string is sent as it is>, "contentType": "...", "headers": {"name": "value"}, "delayMs": 0,
  // "hold": false, "cutAfter": n, "chunked": false}.
  // Throws std::runtime_error on a malformed script.
  void load_script(const nlohmann::json& script);

 private:
  struct Route {
    std::vector<Reply> queue;
    std::optional<Reply> fallback;
  };
  struct Impl;

  Reply next_reply(const std::string& method, const std::string& path);

  std::unique_ptr<Impl> impl_;
  std::thread listener_;
  int port_ = 0;
  std::string host_ = "127.0.0.1";
  bool tls_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<Recorded> log_;
  std::uint64_t generation_ = 0;  // bumped by release()
  std::size_t held_ = 0;
  bool stopping_ = false;
};

}  // namespace fake
