// The program's clock and the one text form of instants sent to the server.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Milliseconds since the Unix epoch from the wall clock. A clock before the epoch is a fatal
// error of the calling thread ("system time before Unix epoch").
std::int64_t now_ms();

// Milliseconds on the monotonic clock, from an unspecified start. A wall-clock step moves
// nothing here, so periodic duties measure their intervals on it.
std::int64_t mono_ms();

// The instant in UTC as RFC 3339 with three fractional digits and "Z"; an instant outside the
// calendar's range is written as the epoch.
std::string to_rfc3339(std::int64_t ms);

// Seconds and milliseconds split by floor division: -1 ms is 999 ms into second -1.
struct SplitInstant {
  std::int64_t seconds;
  std::int64_t millis;
};
SplitInstant split_instant(std::int64_t ms);

}  // namespace engine
