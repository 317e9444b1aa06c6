// The release manifest: where it is fetched from and how it reads.
//
// A manifest is one JSON object:
//   {"version": "2.4.0", "notes": "…", "pubDate": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/kelvo-desktop-2.4.0-linux-x86_64.tar.gz",
//                                   "signature": "<base64 of the package's .minisig file>"}}}
// "version" (a semantic version) and "platforms" are required, "notes" and "pubDate" are
// optional texts; other members are ignored. Only this machine's platform entry is read; its
// "url" must be https.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

// The names put in for {{target}} and {{arch}}.
struct Platform {
  std::string target;  // "linux"
  std::string arch;    // "x86_64" or "aarch64"

  // The key of the manifest's "platforms" object and of the signed comment: "linux-x86_64".
  std::string key() const { return target + "-" + arch; }
};

// The platform this program was built for; an error on a processor without release packages.
std::expected<Platform, std::string> this_platform();

// `url_template` with every "{{target}}" and "{{arch}}" replaced.
std::string fill_template(std::string_view url_template, const Platform& platform);

// What a manifest offers this platform.
struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;             // the package, https
  std::string signature_file;  // the text of the package's minisign signature file
};

inline constexpr std::size_t kManifestLimit = 1024 * 1024;

std::expected<Release, std::string> read_manifest(std::string_view body, const Platform& platform);

}  // namespace updater
