#include "context/assets.h"

#include "context/config.h"

namespace context {

// Bodies generated at build time (cmake/embed.cmake and cmake/csp_hash.cmake).
namespace embedded {
std::string_view index_html() noexcept;
std::string_view renderer_js() noexcept;
std::string_view renderer_js_sha256() noexcept;  // base64 of the digest
std::string_view window_icon() noexcept;
std::string_view tray_icon() noexcept;
std::string_view tray_symbolic_icon() noexcept;
}  // namespace embedded

namespace {

const std::vector<StoredAsset>& table() {
  static const std::vector<StoredAsset> entries{
      {"/index.html", "text/html; charset=utf-8", embedded::index_html()},
      {"/renderer.js", "text/javascript; charset=utf-8", embedded::renderer_js()},
  };
  return entries;
}

}  // namespace

std::optional<Asset> get_asset(std::string_view key) {
  for (const StoredAsset& entry : table()) {
    if (entry.key == key) return Asset{std::string(entry.stored), entry.mime};
  }
  return std::nullopt;
}

std::span<const StoredAsset> assets() noexcept { return table(); }

std::vector<CspHash> csp_hashes(std::string_view /*page_key*/) {
  // No page has hashes of its own; the one global entry follows.
  return {CspHash{CspHash::Kind::script,
                  "'sha256-" + std::string(embedded::renderer_js_sha256()) + "'"}};
}

std::string complete_policy(std::string_view policy, std::span<const CspHash> hashes) {
  struct Directive {
    std::string text;
  };
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const std::size_t end = policy.find(';');
    std::string_view part = policy.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) directives.push_back({std::string(part)});
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  for (const CspHash& hash : hashes) {
    const std::string name = hash.kind == CspHash::Kind::script ? "script-src" : "style-src";
    bool added = false;
    for (Directive& directive : directives) {
      const std::string_view text = directive.text;
      if (text == name || (text.starts_with(name) && text[name.size()] == ' ')) {
        directive.text += ' ';
        directive.text += hash.source;
        added = true;
        break;
      }
    }
    if (!added) directives.push_back({name + ' ' + hash.source});
  }
  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.text;
  }
  return out;
}

std::string page_policy(std::string_view page_key) {
  const std::vector<CspHash> hashes = csp_hashes(page_key);
  return complete_policy(config().content_security_policy, hashes);
}

std::string_view window_icon_png() noexcept { return embedded::window_icon(); }
std::string_view tray_icon_png() noexcept { return embedded::tray_icon(); }
std::string_view tray_symbolic_svg() noexcept { return embedded::tray_symbolic_icon(); }

}  // namespace context
