#include "store/days.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Sets a POSIX TZ rule for one test and restores UTC afterwards.
class Zone {
 public:
  explicit Zone(const char* rule) { set(rule); }
  ~Zone() { set("UTC0"); }

 private:
  static void set(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }
};

TEST(Days, KeysFollowTheLocalZone) {
  Zone zone("CET-1");
  const std::int64_t midnight = 1709938800000;  // 2024-03-09T00:00 at UTC+1
  EXPECT_EQ(store::day_key(midnight - 1), "2024-03-08");
  EXPECT_EQ(store::day_key(midnight), "2024-03-09");
  EXPECT_EQ(store::day_key(INT64_MAX), "");
}

TEST(Days, RangesOfPlainDates) {
  Zone zone("UTC0");
  auto leap = store::day_range("2024-02-29");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->previous_key, "2024-02-28");
  EXPECT_EQ(leap->start_ms, 1709164800000);
  EXPECT_EQ(leap->end_ms, 1709164800000 + 86'400'000);
  auto short_form = store::day_range("2024-3-9");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->key, "2024-03-09");
  auto new_year = store::day_range("2025-01-01");
  ASSERT_TRUE(new_year);
  EXPECT_EQ(new_year->previous_key, "2024-12-31");
  for (const char* bad : {"2023-02-29", "2024-02-29x", "2024-13-01", "2024-00-10", "2024-04-31",
                          "", "2024/03/09", " 2024-03-09", "+2024-03-09", "2024-03-009"}) {
    EXPECT_FALSE(store::day_range(bad)) << bad;
  }
}

TEST(Days, SkippedMidnightGivesNoRange) {
  // Clocks jump from 00:00 to 01:00 on the first Sunday of September (a zone that changes
  // at midnight).
  Zone zone("XST3XDT,M9.1.0/0,M4.1.0/0");
  // 2024-09-01 is a Sunday: its midnight does not exist.
  EXPECT_FALSE(store::day_range("2024-09-01"));
  EXPECT_FALSE(store::day_range("2024-08-31"));  // its end is that midnight
  auto next = store::day_range("2024-09-02");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->end_ms - next->start_ms, 86'400'000);
}

TEST(Days, RepeatedMidnightStartsAtTheFirst) {
  // Clocks go back from 00:59:59 to 00:00 on the first Sunday of April: midnight occurs twice.
  Zone zone("XST3XDT,M9.1.0/0,M4.1.0/1");
  auto day = store::day_range("2024-04-07");
  ASSERT_TRUE(day);
  // The first midnight is still in summer time (UTC-2).
  EXPECT_EQ(day->start_ms, 1712448000000 + 2 * 3'600'000);
  EXPECT_EQ(day->end_ms - day->start_ms, 25 * 3'600'000);
  auto before = store::day_range("2024-04-06");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->end_ms, day->start_ms);
}

}  // namespace
