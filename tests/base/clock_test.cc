#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Clock, Rfc3339) {
  EXPECT_EQ(engine::to_rfc3339(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(engine::to_rfc3339(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(engine::to_rfc3339(1709942400123), "2024-03-09T00:00:00.123Z");
  EXPECT_EQ(engine::to_rfc3339(INT64_MAX), "1970-01-01T00:00:00.000Z");
}

TEST(Clock, NowIsAfter2020) { EXPECT_GT(engine::now_ms(), 1577836800000); }

}  // namespace
