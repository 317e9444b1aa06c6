#pragma once

// Waiting in tests for something another process or thread brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Asks `done` until it holds or `limit` has passed, once more at the end; whether it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

}  // namespace test_support
