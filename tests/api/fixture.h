// A connected-or-not engine in a temporary folder, a recording host, a fake token store, a
// scripted fake service and a Link whose clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/link.h"
#include "engine/shared.h"
#include "fake_service.h"

namespace api_test {

class RecordingHost : public engine::Host {
 public:
  void changed(const engine::Snapshot&, std::int64_t) override {
    std::lock_guard lock(mutex_);
    ++changes_;
  }
  bool open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return !no_browser;
  }
  // Every open fails, as where no browser is set up.
  std::atomic<bool> no_browser{false};
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}

  int changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  int changes_ = 0;
  std::vector<std::string> opened_;
};

inline constexpr std::int64_t kStart = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the engine; `prepare` may fill the store (files are already in place).
  void make_engine(const std::function<void(engine::Inner&)>& prepare = {});

  // A stored connection to the fake service and the token.
  void connect_device(const std::string& token = "tok-1");

  engine::Section lock() { return link->engine.lock(); }
  engine::State state() { return lock()->store.state; }
  std::vector<engine::Session> outbox() { return lock()->store.outbox; }
  std::optional<std::string> token() { return lock()->token; }

  std::filesystem::path dir_;
  fake::Service service;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<api::FakeTokenStore> tokens = std::make_shared<api::FakeTokenStore>();
  std::int64_t clock = kStart;
  std::optional<api::Link> link;
};

// A session with `spans` spans of one minute each, starting at `start`.
engine::Session make_session(const std::string& id, int spans = 1, std::int64_t start = kStart - 3'600'000);

// The kept replies of POST /activity that accept everything.
fake::Reply accepted(std::uint64_t n = 1);

}  // namespace api_test
