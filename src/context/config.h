// The program's configuration, compiled in. Generated at build time from src/context/kelvo.json
// and the build settings KELVO_VERSION, KELVO_API_HOST, KELVO_RELEASE_HOST, KELVO_UPDATER_PUBKEY
// and KELVO_UPDATER_CA_FILE; nothing here is read from a file or the environment at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace context {

// The one window. Sizes are logical pixels.
struct WindowConfig {
  std::string_view label;  // "main": the name other code finds the window by
  std::string_view url;    // the page, a key of the asset table without its leading "/"
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;  // created hidden; setup shows it unless started with "--hidden"
  std::string_view title_bar_style;
  bool hidden_title = false;
  std::uint32_t background_rgba = 0;  // 0xRRGGBBAA
  bool create = false;
};

struct UpdaterConfig {
  // URL templates of the release manifest; {{target}} and {{arch}} are the updater's to fill.
  std::span<const std::string_view> endpoints;
  // Base64 of a minisign public-key file. Empty: no update is ever installed.
  std::string_view pubkey;
  // PEM file of the only trust anchors for the release host. Empty: the system's trust store.
  std::string_view ca_file;
  std::string_view windows_install_mode;
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view description;
  std::string_view package_name;  // also the window class and the login item's file name
};

struct Config {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // names the per-user data folder and the single-instance id
  std::string_view api_host;    // built-in API host name, without scheme
  std::string_view release_host;
  WindowConfig main_window;
  // The page's policy as configured; the page is served with it completed by the asset
  // table's hashes (context/assets.h, page_policy).
  std::string_view content_security_policy;
  std::span<const std::string_view> icon_files;  // packaging only
  UpdaterConfig updater;
  PackageInfo package;
};

const Config& config() noexcept;

// Our web domain: the parent of the API host (api.kelvo.example gives kelvo.example), the same
// rule the page categoriser applies; a host of one label is its own.
constexpr std::string_view web_domain(std::string_view api_host) noexcept {
  const std::size_t dot = api_host.find('.');
  return dot == std::string_view::npos ? api_host : api_host.substr(dot + 1);
}

}  // namespace context
