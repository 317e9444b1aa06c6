// The self-updater: one release channel's manifest, the package download with its signature
// check, installation and restart. The update flow (updater/flow.h) drives it; tests give the
// flow a stand-in through UpdaterFactory.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/download.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace updater {

// What an updater is built from.
struct UpdaterConfig {
  // Manifest URL templates ({{target}}, {{arch}}), tried in order until one answers.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public-key file. Empty: nothing is ever installed, and every
  // check fails saying so.
  std::string pubkey;
  std::string current_version;  // a semantic version
  std::string product;          // the name the signed comment must start with: "kelvo-desktop"
  // Where the program is installed; an error when that is not known (install then fails).
  std::expected<InstallTarget, std::string> target = std::unexpected(std::string("not set"));
  DownloadOptions download;
  std::size_t package_limit = 400u << 20;
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds package_timeout{30 * 60'000};
  InstallOptions install;
  // Replaces the process (restart_in_place); returns only on failure. Tests put a recorder here.
  std::function<std::string(const std::filesystem::path& program)> restart;
};

// The configuration compiled into the program (context/config.h) and the running program's
// install folder.
UpdaterConfig config_from_context();

class Updater {
 public:
  virtual ~Updater() = default;
  // The newest release when its version is greater than the running one, none when it is not;
  // an error when no endpoint gave a readable manifest (the last endpoint's error).
  virtual std::expected<std::optional<Release>, std::string> check() = 0;
  // The package's bytes, downloaded and verified. A status outside 200..299 fails with
  // "Download request failed with status: <status>".
  virtual std::expected<std::string, std::string> download(const Release& release) = 0;
  // The signature check of `download`, on bytes already in memory.
  virtual std::expected<void, std::string> verify(const Release& release, std::string_view package) = 0;
  virtual std::expected<void, std::string> install(const Release& release, std::string_view package) = 0;
  // Starts the installed program in place of this process; returns only on failure.
  virtual std::string restart() = 0;
};

// Builds an updater; `endpoints`, when given, replace the configured ones. Fails without a
// public key, with a key that does not read, or with a running version that does not parse.
using UpdaterFactory = std::function<std::expected<std::unique_ptr<Updater>, std::string>(
    const std::optional<std::vector<std::string>>& endpoints)>;

std::expected<std::unique_ptr<Updater>, std::string> make_updater(
    const UpdaterConfig& config, const std::optional<std::vector<std::string>>& endpoints = std::nullopt);

UpdaterFactory updater_factory(UpdaterConfig config);

}  // namespace updater
