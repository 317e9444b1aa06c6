#include "updater/facility.h"

#include "context/config.h"
#include "updater/minisign.h"
#include "updater/restart.h"
#include "updater/version.h"

namespace updater {
namespace {

class RealUpdater final : public Updater {
 public:
  RealUpdater(const UpdaterConfig& config, std::vector<std::string> endpoints, minisign::PublicKey key,
              Version current, Platform platform)
      : config_(config), endpoints_(std::move(endpoints)), key_(key), current_(std::move(current)),
        platform_(std::move(platform)) {}

  std::expected<std::optional<Release>, std::string> check() override {
    std::string last_error = "no update endpoint is configured";
    for (const auto& endpoint : endpoints_) {
      const std::string url = fill_template(endpoint, platform_);
      auto reply = fetch(url, kManifestLimit, config_.manifest_timeout, config_.download);
      if (!reply) {
        last_error = reply.error();
        continue;
      }
      if (reply->status < 200 || reply->status > 299) {
        last_error = "Release manifest request failed with status: " + std::to_string(reply->status);
        continue;
      }
      auto release = read_manifest(reply->body, platform_);
      if (!release) {
        last_error = release.error();
        continue;
      }
      if (compare(*parse_version(release->version), current_) <= 0) return std::nullopt;
      return std::move(*release);
    }
    return std::unexpected(last_error);
  }

  std::expected<std::string, std::string> download(const Release& release) override {
    auto reply = fetch(release.url, config_.package_limit, config_.package_timeout, config_.download);
    if (!reply) return std::unexpected(reply.error());
    if (reply->status < 200 || reply->status > 299) {
      return std::unexpected("Download request failed with status: " + std::to_string(reply->status));
    }
    if (auto verified = verify(release, reply->body); !verified) return std::unexpected(verified.error());
    return std::move(reply->body);
  }

  std::expected<void, std::string> verify(const Release& release, std::string_view package) override {
    auto signature = minisign::read_signature(release.signature_file);
    if (!signature) return std::unexpected(signature.error());
    return minisign::verify(key_, *signature, package,
                            {config_.product, release.version, platform_.key()});
  }

  std::expected<void, std::string> install(const Release&, std::string_view package) override {
    if (!config_.target) return std::unexpected(config_.target.error());
    return install_package(*config_.target, package, config_.install);
  }

  std::string restart() override {
    if (!config_.target) return config_.target.error();
    const auto program = config_.target->folder / config_.target->program;
    return config_.restart ? config_.restart(program) : restart_in_place(program);
  }

 private:
  UpdaterConfig config_;
  std::vector<std::string> endpoints_;
  minisign::PublicKey key_;
  Version current_;
  Platform platform_;
};

}  // namespace

UpdaterConfig config_from_context() {
  const auto& config = context::config();
  UpdaterConfig out;
  for (const auto endpoint : config.updater.endpoints) out.endpoints.emplace_back(endpoint);
  out.pubkey = std::string(config.updater.pubkey);
  out.download.ca_file = std::string(config.updater.ca_file);
  out.current_version = std::string(config.version);
  out.product = std::string(config.package.package_name);
  out.target = running_install_target();
  return out;
}

std::expected<std::unique_ptr<Updater>, std::string> make_updater(
    const UpdaterConfig& config, const std::optional<std::vector<std::string>>& endpoints) {
  if (config.pubkey.empty()) {
    return std::unexpected(
        "this build has no update verification key (KELVO_UPDATER_PUBKEY), so it never installs updates");
  }
  auto key = minisign::read_key_file_base64(config.pubkey);
  if (!key) return std::unexpected("the built-in update key cannot be used: " + key.error());
  auto current = parse_version(config.current_version);
  if (!current) return std::unexpected("the running version " + config.current_version + " is not a semantic version");
  auto platform = this_platform();
  if (!platform) return std::unexpected(platform.error());
  const auto& list = endpoints ? *endpoints : config.endpoints;
  for (const auto& endpoint : list) {
    if (!endpoint.starts_with("https://")) return std::unexpected("the update endpoint " + endpoint + " is not https");
  }
  return std::make_unique<RealUpdater>(config, list, *key, std::move(*current), std::move(*platform));
}

UpdaterFactory updater_factory(UpdaterConfig config) {
  return [config = std::move(config)](const std::optional<std::vector<std::string>>& endpoints) {
    return make_updater(config, endpoints);
  };
}

}  // namespace updater
