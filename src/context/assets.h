// The web UI compiled into the program (apps/desktop/dist), the hashes that complete the page's
// content security policy, and the icons.
//
// The table is fixed at build time. Keys are paths below the page root with a leading "/";
// lookups are exact ("/" and "/index.htm" find nothing). Assets are stored as they are:
// `get` hands out a copy.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct StoredAsset {
  std::string_view key;
  std::string_view mime;  // content type to serve it with
  std::string_view stored;
};

struct Asset {
  std::string bytes;
  std::string_view mime;
};

// One CSP source: 'sha256-<base64 of the digest>' (53 characters with the quotes).
struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string source;
  bool operator==(const CspHash&) const = default;
};

// The asset with exactly this key, in a buffer of its own; none for any other key.
std::optional<Asset> get_asset(std::string_view key);

// Every entry, in table order.
std::span<const StoredAsset> assets() noexcept;

// The page's own hashes (none for any page here), then the global ones: the script hash of
// "/renderer.js".
std::vector<CspHash> csp_hashes(std::string_view page_key);

// `policy` with every script hash added to script-src and every style hash to style-src
// (a directive that is missing is added at the end).
std::string complete_policy(std::string_view policy, std::span<const CspHash> hashes);

// The policy the page `page_key` is served with: the configured one, completed.
std::string page_policy(std::string_view page_key);

// PNG images. The window icon is 32 x 32; the tray icon is a light glyph on transparency,
// for dark panels.
std::string_view window_icon_png() noexcept;
std::string_view tray_icon_png() noexcept;

// The tray icon as a freedesktop symbolic icon (SVG, drawn in #bebebe), which panels recolour for
// their theme; named "kelvo-tray-symbolic" wherever it is installed.
std::string_view tray_symbolic_svg() noexcept;
inline constexpr std::string_view kTraySymbolicName = "kelvo-tray-symbolic";

}  // namespace context
