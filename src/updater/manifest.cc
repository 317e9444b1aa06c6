#include "updater/manifest.h"

#include "base/json.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::expected<Platform, std::string> this_platform() {
#if defined(__x86_64__)
  return Platform{"linux", "x86_64"};
#elif defined(__aarch64__)
  return Platform{"linux", "aarch64"};
#else
  return std::unexpected("no release packages are made for this processor");
#endif
}

std::string fill_template(std::string_view url_template, const Platform& platform) {
  std::string url(url_template);
  replace_all(url, "{{target}}", platform.target);
  replace_all(url, "{{arch}}", platform.arch);
  return url;
}

std::expected<Release, std::string> read_manifest(std::string_view body, const Platform& platform) {
  auto value = json::parse_strict(body);
  if (!value) return std::unexpected("the release manifest is not JSON: " + value.error());
  auto release = json::read_guarded([&] {
    const auto& root = json::as_object(*value, "manifest");
    Release r;
    r.version = json::as_text(json::required(root, "version"), "version");
    if (!parse_version(r.version)) throw json::ReadError("version is not a semantic version");
    if (const auto* notes = json::optional(root, "notes")) r.notes = json::as_text(*notes, "notes");
    if (const auto* date = json::optional(root, "pubDate")) r.pub_date = json::as_text(*date, "pubDate");
    const auto& platforms = json::as_object(json::required(root, "platforms"), "platforms");
    const std::string key = platform.key();
    const auto* entry = json::optional(platforms, key);
    if (entry == nullptr) throw json::ReadError("it offers no package for " + key);
    const auto& object = json::as_object(*entry, key);
    r.url = json::as_text(json::required(object, "url"), "url");
    if (!r.url.starts_with("https://")) throw json::ReadError("the package address is not https");
    const std::string signature = json::as_text(json::required(object, "signature"), "signature");
    if (signature.empty()) throw json::ReadError("signature is empty");
    auto file = minisign::decode_base64(signature, signature.size());
    if (!file) throw json::ReadError("signature is not base64");
    r.signature_file = std::move(*file);
    return r;
  });
  if (!release) return std::unexpected("the release manifest cannot be read: " + release.error());
  return std::move(*release);
}

}  // namespace updater
