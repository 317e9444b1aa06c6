// An engine host that takes every callback and does nothing, for tests and benchmarks that
// look at the engine's state rather than at what it publishes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/shared.h"

namespace testing_support {

struct NullHost final : engine::Host {
  void changed(const engine::Snapshot&, std::int64_t) override {}
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

}  // namespace testing_support
