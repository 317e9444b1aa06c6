// Local calendar days: the key of the day an instant falls on, and the instants a day spans.
// Both follow the process's local time zone (TZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store {

struct DayRange {
  std::string key;           // "%Y-%m-%d", zero-padded
  std::string previous_key;  // the calendar day before
  std::int64_t start_ms = 0; // this day's local midnight
  std::int64_t end_ms = 0;   // the next day's local midnight (exclusive end)
  bool operator==(const DayRange&) const = default;
};

// The day key of the local date of `ms`; "" when the date is outside years 0 to 9999.
std::string day_key(std::int64_t ms);

// The range of a day key, or none when the text is not a date, or when this midnight or the
// next one does not exist locally (skipped by a clock change). A midnight that occurs twice
// starts the day at the earlier instant.
std::optional<DayRange> day_range(std::string_view key);

}  // namespace store
