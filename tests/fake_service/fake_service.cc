#include "fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fake {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Reply reply_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::runtime_error("a reply must be an object");
  Reply reply;
  reply.status = value.value("status", 200);
  if (auto it = value.find("body"); it != value.end()) {
    reply.body = it->is_string() ? it->get<std::string>() : it->dump();
  }
  reply.content_type = value.value("contentType", std::string("application/json"));
  if (auto it = value.find("headers"); it != value.end()) {
    for (const auto& [name, text] : it->items()) reply.headers.emplace(name, text.get<std::string>());
  }
  reply.delay = std::chrono::milliseconds(value.value("delayMs", 0));
  reply.hold = value.value("hold", false);
  if (auto it = value.find("cutAfter"); it != value.end()) reply.cut_after = it->get<std::size_t>();
  if (auto it = value.find("chunked"); it != value.end()) reply.chunked = it->get<bool>();
  return reply;
}

}  // namespace

Reply json_reply(int status, const nlohmann::json& body) {
  Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

Reply text_reply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = "text/plain";
  return reply;
}

Reply held(Reply reply) {
  reply.hold = true;
  return reply;
}

bool Recorded::has_header(const std::string& name) const { return headers.contains(lower(name)); }

std::string Recorded::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

nlohmann::json Recorded::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  out["method"] = method;
  out["path"] = path;
  out["target"] = target;
  nlohmann::json h = nlohmann::json::object();
  for (const auto& [name, value] : headers) h[name] = value;
  out["headers"] = std::move(h);
  out["body"] = body;
  return out;
}

struct Service::Impl {
  std::unique_ptr<httplib::Server> server;
};

Service::Service() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
}

Service::Service(Tls tls) : impl_(std::make_unique<Impl>()), tls_(true) {
  impl_->server = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
}

Service::~Service() { stop(); }

std::string Service::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

int Service::start(int port, const std::string& host) {
  host_ = host;
  auto& server = *impl_->server;
  if (!server.is_valid()) return 0;
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/__fake/")) {
      if (req.path == "/__fake/requests") {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : requests()) list.push_back(r.to_json());
        res.set_content(list.dump(), "application/json");
      } else if (req.path == "/__fake/release" && req.method == "POST") {
        release();
        res.set_content("{}", "application/json");
      } else if (req.path == "/__fake/script" && req.method == "POST") {
        try {
          load_script(nlohmann::json::parse(req.body));
          res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
          res.status = 400;
          res.set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
        }
      } else {
        res.status = 404;
      }
      return;
    }

    Recorded record;
    record.method = req.method;
    record.path = req.target.substr(0, req.target.find('?'));
    record.target = req.target;
    for (const auto& [name, value] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      record.headers.emplace(lower(name), value);
    }
    record.body = req.body;

    Reply reply;
    {
      std::unique_lock lock(mutex_);
      log_.push_back(std::move(record));
      reply = next_reply(req.method, log_.back().path);
      log_.back().reply_status = reply.status;
      log_.back().reply_delay = reply.delay;
      if (reply.hold && !stopping_) {
        const std::uint64_t generation = generation_;
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return generation_ != generation || stopping_; });
        --held_;
      }
      cv_.notify_all();
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut_after) {
      const std::size_t sent = std::min(*reply.cut_after, reply.body.size());
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), reply.content_type,
                               [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= sent) return false;  // break off the reply
                                 sink.write(body->data() + offset, sent - offset);
                                 return true;
                               });
    } else if (reply.chunked) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_chunked_content_provider(reply.content_type,
                                       [body](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::size_t n = std::min<std::size_t>(body->size() - offset, 16'384);
                                         sink.write(body->data() + offset, n);
                                         return true;
                                       });
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);

  if (port == 0) {
    port_ = server.bind_to_any_port(host_);
    if (port_ <= 0) return port_ = 0;
  } else {
    if (!server.bind_to_port(host_, port)) return 0;
    port_ = port;
  }
  listener_ = std::thread([&server] { server.listen_after_bind(); });
  // httplib 0.11 has no readiness signal of its own.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void Service::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (impl_ && impl_->server) impl_->server->stop();
  if (listener_.joinable()) listener_.join();
}

Reply Service::next_reply(const std::string& method, const std::string& path) {
  auto it = routes_.find({method, path});
  if (it != routes_.end()) {
    auto& route = it->second;
    if (!route.queue.empty()) {
      Reply reply = std::move(route.queue.front());
      route.queue.erase(route.queue.begin());
      return reply;
    }
    if (route.fallback) return *route.fallback;
  }
  return json_reply(404, {{"error",
                           {{"code", "not_scripted"},
                            {"message", "no reply scripted for " + method + " " + path}}}});
}

void Service::enqueue(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}].queue.push_back(std::move(reply));
}

void Service::set_default(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}].fallback = std::move(reply);
}

void Service::release() {
  std::lock_guard lock(mutex_);
  ++generation_;
  cv_.notify_all();
}

std::size_t Service::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool Service::wait_for_held(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

std::vector<Recorded> Service::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Recorded> Service::requests(const std::string& method, const std::string& path) const {
  std::vector<Recorded> out;
  for (auto& r : requests()) {
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void Service::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void Service::load_script(const nlohmann::json& script) {
  if (!script.is_object() || !script.contains("routes") || !script["routes"].is_array()) {
    throw std::runtime_error("a script is an object with a \"routes\" list");
  }
  for (const auto& route : script["routes"]) {
    if (!route.is_object()) throw std::runtime_error("a route must be an object");
    const std::string method = route.at("method").get<std::string>();
    const std::string path = route.at("path").get<std::string>();
    if (auto it = route.find("replies"); it != route.end()) {
      for (const auto& reply : *it) enqueue(method, path, reply_from_json(reply));
    }
    if (auto it = route.find("default"); it != route.end()) {
      set_default(method, path, reply_from_json(*it));
    }
  }
}

}  // namespace fake
