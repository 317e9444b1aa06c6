// Installing a package: a gzip-compressed tar of the whole install folder.
//
// The install folder is the folder that holds the program; it is recognised as one made from
// a release package by the marker file ".kelvo-install" at its top, which every package
// carries too. Nothing else is ever replaced (a program run from a build folder or from a
// system folder is left alone).
//
// The package is unpacked into a new sibling folder (same file system), refusing absolute
// paths, "..", entries written through a link, links that are absolute or lead out of the
// folder, and every entry that is not a folder, a file or a link. Modes keep their permission
// bits without set-id bits and write access for others. Only when the unpacked folder holds
// the marker and the program (an executable file at the same place as now) is it swapped in,
// in one rename that exchanges the two folders where the file system can (else the old folder
// is renamed aside and put back if the new one cannot take its place). The old folder is
// removed once the new one is in place. On any failure the install folder is as it was and
// the new sibling is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kInstallMarker = ".kelvo-install";

struct InstallTarget {
  std::filesystem::path folder;   // absolute
  std::filesystem::path program;  // relative to `folder`
};

// The running program's folder and file name (through /proc/self/exe).
std::expected<InstallTarget, std::string> running_install_target();

struct InstallOptions {
  std::uint64_t max_unpacked_bytes = 2ull << 30;
  std::size_t max_entries = 100'000;
  // Swap with one exchanging rename where the file system supports it; false always takes the
  // two-rename way.
  bool exchange = true;
};

std::expected<void, std::string> install_package(const InstallTarget& target,
                                                 std::string_view package,
                                                 const InstallOptions& options = {});

}  // namespace updater
