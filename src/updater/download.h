// Fetching a manifest or a package over https.
//
// Only https is spoken, also after a redirect (at most a few redirects are followed); the TLS
// peer is verified against the system's trust store, or against `ca_file` when it is set. A
// body larger than its cap is refused as soon as that is known (announced length or bytes
// read). A reply outside 200..299 is answered with its status and no body.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

struct DownloadOptions {
  std::chrono::milliseconds connect_timeout{20'000};
  // A transfer that moves less than one byte a second for this long is cut off.
  std::chrono::milliseconds stall_timeout{60'000};
  long max_redirects = 5;
  // Trust anchors (PEM) to use instead of the system's; empty: the system's.
  std::string ca_file;
};

struct Fetched {
  long status = 0;
  std::string body;  // empty unless the status is 2xx
};

// GET `url`; `limit` caps the body and `timeout` the whole transfer. An error text when no
// complete reply arrived (refused scheme, TLS failure, time-out, too large, cut off).
std::expected<Fetched, std::string> fetch(const std::string& url, std::size_t limit,
                                          std::chrono::milliseconds timeout,
                                          const DownloadOptions& options);

}  // namespace updater
