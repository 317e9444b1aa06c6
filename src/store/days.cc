#include "store/days.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/clock.h"

namespace store {
namespace {

struct Date {
  int year;
  int month;
  int day;
};

constexpr int kMinYear = 0;
constexpr int kMaxYear = 9999;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(Date date) {
  std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = y - era * 400;
  std::int64_t m = date.month;
  auto doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string format(Date date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::optional<Date> previous(Date date) {
  if (date.day > 1) return Date{date.year, date.month, date.day - 1};
  if (date.month > 1) return Date{date.year, date.month - 1, days_in_month(date.year, date.month - 1)};
  if (date.year <= kMinYear) return std::nullopt;
  return Date{date.year - 1, 12, 31};
}

std::optional<Date> next(Date date) {
  if (date.day < days_in_month(date.year, date.month)) return Date{date.year, date.month, date.day + 1};
  if (date.month < 12) return Date{date.year, date.month + 1, 1};
  if (date.year >= kMaxYear) return std::nullopt;
  return Date{date.year + 1, 1, 1};
}

// Reads "Y-M-D" with decimal fields and nothing else.
std::optional<Date> parse(std::string_view text) {
  std::array<int, 3> fields{};
  std::array<std::size_t, 3> max_digits{4, 2, 2};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '-') return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next_p, ec] = std::from_chars(p, end, fields[i]);
    if (ec != std::errc() || static_cast<std::size_t>(next_p - p) > max_digits[i]) return std::nullopt;
    p = next_p;
  }
  if (p != end) return std::nullopt;
  Date date{fields[0], fields[1], fields[2]};
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > days_in_month(date.year, date.month)) return std::nullopt;
  return date;
}

bool local_time(std::int64_t seconds, std::tm& out) {
  auto t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

// The earliest instant (seconds) whose local time is 00:00:00 on `date`, or none when the
// zone skips that midnight.
std::optional<std::int64_t> local_midnight(Date date) {
  const std::int64_t as_utc = days_from_civil(date) * 86400;
  // The zone's offsets around that date: every instant that is local midnight equals
  // as_utc - offset for the offset in force at it.
  std::vector<long> offsets;
  for (std::int64_t probe = -2; probe <= 2; ++probe) {
    std::tm tm{};
    if (!local_time(as_utc + probe * 86400, tm)) continue;
    bool seen = false;
    for (long o : offsets) seen = seen || o == tm.tm_gmtoff;
    if (!seen) offsets.push_back(tm.tm_gmtoff);
  }
  std::optional<std::int64_t> earliest;
  for (long offset : offsets) {
    std::int64_t candidate = as_utc - offset;
    std::tm tm{};
    if (!local_time(candidate, tm)) continue;
    if (tm.tm_year + 1900 == date.year && tm.tm_mon + 1 == date.month && tm.tm_mday == date.day &&
        tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0) {
      if (!earliest || candidate < *earliest) earliest = candidate;
    }
  }
  return earliest;
}

}  // namespace

std::string day_key(std::int64_t ms) {
  auto [seconds, millis] = engine::split_instant(ms);
  (void)millis;
  std::tm tm{};
  if (!local_time(seconds, tm)) return "";
  int year = tm.tm_year + 1900;
  if (year < kMinYear || year > kMaxYear) return "";
  return format(Date{year, tm.tm_mon + 1, tm.tm_mday});
}

std::optional<DayRange> day_range(std::string_view key) {
  auto date = parse(key);
  if (!date) return std::nullopt;
  auto before = previous(*date);
  auto after = next(*date);
  if (!before || !after) return std::nullopt;
  auto start = local_midnight(*date);
  auto end = local_midnight(*after);
  if (!start || !end) return std::nullopt;
  return DayRange{format(*date), format(*before), *start * 1000, *end * 1000};
}

}  // namespace store
