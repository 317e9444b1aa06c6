// Semantic versions (major.minor.patch, an optional "-" pre-release part, an optional "+" build
// part) and the one order the update flow compares them in.
//
// Parsing is strict: no leading "v", no empty identifiers, no leading zeros in the three
// numbers or in numeric pre-release identifiers, identifiers of [0-9A-Za-z-] only.
// The order is major, minor, patch, then the pre-release part (a version without one is
// greater; identifiers compared in turn, numeric ones by value and below alphanumeric ones,
// which compare by bytes; a shorter list that is a prefix is less), then the build part
// (none is less than any; identifiers compared like the pre-release ones).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // the pre-release identifiers, empty when none
  std::vector<std::string> build;  // the build identifiers, empty when none

  bool is_prerelease() const { return !pre.empty(); }
  bool operator==(const Version&) const = default;
};

std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

// True when `text` parses and has a non-empty pre-release part ("1.4.0-beta.2"; not
// "1.4.0+7").
bool is_prerelease(std::string_view text);

}  // namespace updater
