// The real updater against the fake service on 127.0.0.1 over TLS (a certificate made here and
// trusted through the downloader's CA file), with packages signed by the minisign program.
#include "updater/facility.h"

#include <gtest/gtest.h>

#include "fake_service.h"
#include "support/temp_dir.h"
#include "updater/fakes.h"
#include "updater/fixtures.h"
#include "updater/flow.h"
#include "updater/minisign.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;
using testing_support::read_text;
using testing_support::write_text;

constexpr const char* kManifestTemplate = "/kelvo/desktop/releases/v2/{{target}}/{{arch}}/latest.json";

class FacilityTest : public ::testing::Test {
 protected:
  FacilityTest() {
    EXPECT_NE(service.start(), 0);
    fs::create_directories(install_folder);
    write_text(install_folder / ".kelvo-install", "");
    write_text(install_folder / "kelvo-desktop", "old program");
    fs::permissions(install_folder / "kelvo-desktop", fs::perms(0755));
  }
  ~FacilityTest() override { service.stop(); }

  std::string platform() const { return this_platform()->key(); }
  std::string manifest_path() const { return fill_template(kManifestTemplate, *this_platform()); }

  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoints = {service.base_url() + kManifestTemplate};
    c.pubkey = key.public_base64();
    c.current_version = "2.3.0";
    c.product = "kelvo-desktop";
    c.target = InstallTarget{install_folder, "kelvo-desktop"};
    c.download.ca_file = certificate.cert_file;
    c.restart = [log = log](const fs::path& program) {
      log->add("restart " + program.string());
      return std::string("recorded");
    };
    return c;
  }

  // Serves `package` at /packages/<version>.tar.gz and a manifest offering it, signed with
  // `comment` (by default the release's own binding).
  void publish(const std::string& version, const std::string& package, std::optional<std::string> comment = {}) {
    const std::string signature =
        key.sign(package, comment.value_or("kelvo-desktop " + version + " " + platform()));
    const std::string path = "/packages/" + version + ".tar.gz";
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes."},
        {"pubDate", "2025-05-01T12:00:00Z"},
        {"platforms", {{platform(), {{"url", service.base_url() + path}, {"signature", base64(signature)}}}}}};
    service.set_default("GET", manifest_path(), fake::json_reply(200, manifest));
    fake::Reply bytes = fake::text_reply(200, package);
    bytes.content_type = "application/gzip";
    service.set_default("GET", path, bytes);
  }

  std::expected<std::unique_ptr<Updater>, std::string> updater() { return make_updater(config()); }

  testing_support::TempDir dir;
  Certificate certificate = make_certificate(dir / "tls");
  fake::Service service{fake::Service::Tls{certificate.cert_file, certificate.key_file}};
  SigningKey key{dir / "key"};
  fs::path install_folder = dir / "opt" / "kelvo-desktop";
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(FacilityTest, ChecksDownloadsVerifiesAndInstalls) {
  const std::string package = release_package("2.4.0");
  publish("2.4.0", package);
  auto u = updater();
  ASSERT_TRUE(u) << u.error();
  const auto found = (*u)->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "2.4.0");
  EXPECT_EQ((*found)->notes, "Fixes.");
  EXPECT_EQ(service.requests("GET", manifest_path()).size(), 1u);

  const auto bytes = (*u)->download(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, package);
  ASSERT_TRUE((*u)->verify(**found, *bytes));
  const auto installed = (*u)->install(**found, *bytes);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(install_folder / "share/version.txt"), "2.4.0");
  EXPECT_EQ((*u)->restart(), "recorded");
  EXPECT_EQ(log->events(), std::vector<std::string>{"restart " + (install_folder / "kelvo-desktop").string()});
}

TEST_F(FacilityTest, ManifestWithoutANewerVersionIsNoUpdate) {
  for (const char* version : {"2.3.0", "2.3.0-beta.4", "2.2.9"}) {
    publish(version, release_package(version));
    const auto found = (*updater())->check();
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_FALSE(*found) << version;
  }
}

TEST_F(FacilityTest, ManifestErrors) {
  const std::string path = manifest_path();
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* error;
  };
  const auto platform_entry = [&](nlohmann::json entry) {
    return nlohmann::json{{"version", "2.4.0"}, {"platforms", {{platform(), entry}}}};
  };
  const Case cases[] = {
      {"status", fake::text_reply(503, "busy"), "Release manifest request failed with status: 503"},
      {"not JSON", fake::text_reply(200, "<html>"), "the release manifest is not JSON"},
      {"no version", fake::json_reply(200, {{"platforms", nlohmann::json::object()}}), "the release manifest cannot be read"},
      {"version not semantic", fake::json_reply(200, {{"version", "v2.4"}, {"platforms", nlohmann::json::object()}}),
       "the release manifest cannot be read: version is not a semantic version"},
      {"no package for us", fake::json_reply(200, {{"version", "2.4.0"}, {"platforms", {{"windows-x86_64", {}}}}}),
       "the release manifest cannot be read: it offers no package for linux-"},
      {"package over http", fake::json_reply(200, platform_entry({{"url", "http://127.0.0.1/p"}, {"signature", ""}})),
       "the release manifest cannot be read: the package address is not https"},
      {"signature not base64", fake::json_reply(200, platform_entry({{"url", "https://127.0.0.1/p"}, {"signature", "%%"}})),
       "the release manifest cannot be read: signature is not base64"},
      {"signature empty", fake::json_reply(200, platform_entry({{"url", "https://127.0.0.1/p"}, {"signature", ""}})),
       "the release manifest cannot be read: signature is empty"},
      {"too large", fake::text_reply(200, std::string(kManifestLimit + 1, ' ')), " is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    service.enqueue("GET", path, c.reply);
    const auto result = (*updater())->check();
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
  }
}

TEST_F(FacilityTest, DownloadFailures) {
  publish("2.4.0", release_package("2.4.0"));
  auto u = std::move(*updater());
  const Release release = **u->check();
  const std::string path = "/packages/2.4.0.tar.gz";
  {
    SCOPED_TRACE("404");
    service.enqueue("GET", path, fake::text_reply(404, "not here"));
    const auto bytes = u->download(release);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "Download request failed with status: 404");
  }
  {
    SCOPED_TRACE("other bytes than signed");
    service.enqueue("GET", path, fake::text_reply(200, release_package("2.2.0")));
    const auto bytes = u->download(release);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "the package's signature does not verify");
  }
  {
    SCOPED_TRACE("redirect to http is not followed");
    fake::Service plain;  // would serve the signed package over plain http
    ASSERT_NE(plain.start(), 0);
    plain.set_default("GET", path, fake::text_reply(200, release_package("2.4.0")));
    fake::Reply redirect = fake::text_reply(302, "");
    redirect.headers.emplace("Location", plain.base_url() + path);
    service.enqueue("GET", path, redirect);
    const auto bytes = u->download(release);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "could not fetch " + release.url + ": Protocol \"http\" not supported or disabled in libcurl");
    EXPECT_TRUE(plain.requests().empty());
    plain.stop();
  }
  {
    SCOPED_TRACE("redirect to https is followed");
    fake::Reply redirect = fake::text_reply(302, "");
    redirect.headers.emplace("Location", service.base_url() + path);
    service.enqueue("GET", path, redirect);
    const auto bytes = u->download(release);
    ASSERT_TRUE(bytes) << bytes.error();
  }
  {
    SCOPED_TRACE("larger than the cap");
    UpdaterConfig small = config();
    small.package_limit = 1000;
    const auto bytes = (*make_updater(small))->download(release);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), release.url + " is larger than 1000 bytes");
  }
}

TEST_F(FacilityTest, TlsPeerIsVerified) {
  publish("2.4.0", release_package("2.4.0"));
  UpdaterConfig untrusted = config();
  untrusted.download.ca_file.clear();  // the system's trust store does not know our certificate
  const auto result = (*make_updater(untrusted))->check();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("could not fetch ")) << result.error();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(FacilityTest, BuildRefusesWhatCannotBeTrusted) {
  struct Case {
    const char* name;
    std::function<void(UpdaterConfig&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"no key", [](UpdaterConfig& c) { c.pubkey.clear(); },
       "this build has no update verification key (KELVO_UPDATER_PUBKEY), so it never installs updates"},
      {"broken key", [](UpdaterConfig& c) { c.pubkey = "AAAA"; }, "the built-in update key cannot be used"},
      {"http endpoint", [](UpdaterConfig& c) { c.endpoints = {"http://127.0.0.1/latest.json"}; },
       "the update endpoint http://127.0.0.1/latest.json is not https"},
      {"version", [](UpdaterConfig& c) { c.current_version = "2.3"; }, "the running version 2.3 is not a semantic version"},
  };
  for (const auto& c : cases) {
    UpdaterConfig changed = config();
    c.change(changed);
    const auto result = make_updater(changed);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
  }
}

// The whole flow on the real updater: found, pending, offered, installed, restarted.
class FlowOnServiceTest : public FacilityTest {
 protected:
  std::shared_ptr<Flow> make_flow(UpdaterConfig c) {
    FlowSettings s;
    s.current_version = c.current_version;
    s.self_updating = !c.pubkey.empty();
    s.maker_domain = "kelvo.example";
    s.beta_endpoint = service.base_url() + "/kelvo/desktop/releases/v2/beta/{{target}}/{{arch}}/latest.json";
    s.make_updater = updater_factory(std::move(c));
    s.write_error = [log = log](std::string_view line) { log->add("stderr: " + std::string(line)); };
    auto flow = Flow::create(std::move(s), ui);
    ui->flow = flow;
    return flow;
  }
  std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>(log);
};

TEST_F(FlowOnServiceTest, FoundUpdateIsInstalledAndRestartedOnRestartNow) {
  publish("2.4.0", release_package("2.4.0"));
  auto flow = make_flow(config());
  const auto found = flow->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ(flow->pending().version(), "2.4.0");
  ASSERT_TRUE(log->wait_for("tray: Restart to update to 2.4.0"));
  ASSERT_EQ(ui->dialogs().size(), 1u);
  EXPECT_EQ(ui->dialogs()[0].title, "Update available");

  ui->answer(0, true);
  ASSERT_TRUE(log->wait_for("dialog: Update installed"));  // the recorder's restart returns
  EXPECT_EQ(read_text(install_folder / "share/version.txt"), "2.4.0");
  EXPECT_TRUE(log->wait_for("restart " + (install_folder / "kelvo-desktop").string()));
  EXPECT_FALSE(flow->pending().version());
}

TEST_F(FlowOnServiceTest, BetaChannelIsFetchedBesideStable) {
  ui->beta = true;
  publish("2.4.0", release_package("2.4.0"));
  const std::string beta_version = "2.5.0-beta.1";
  const std::string package = release_package(beta_version);
  const std::string signature = key.sign(package, "kelvo-desktop " + beta_version + " " + platform());
  service.set_default("GET", "/packages/beta.tar.gz", fake::text_reply(200, package));
  service.set_default(
      "GET", fill_template("/kelvo/desktop/releases/v2/beta/{{target}}/{{arch}}/latest.json", *this_platform()),
      fake::json_reply(200, {{"version", beta_version},
                             {"platforms",
                              {{platform(),
                                {{"url", service.base_url() + "/packages/beta.tar.gz"}, {"signature", base64(signature)}}}}}}));
  auto flow = make_flow(config());
  const auto found = flow->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ(**found, beta_version);

  // Leaving the channel drops the pre-release.
  flow->set_beta(false);
  EXPECT_FALSE(flow->pending().version());
}

TEST_F(FlowOnServiceTest, OldSignedPackageOfferedAsNewIsRefused) {
  // A package really signed for 2.2.0, offered by a manifest as 2.4.0.
  publish("2.4.0", release_package("2.2.0"), "kelvo-desktop 2.2.0 " + platform());
  auto flow = make_flow(config());
  const auto found = flow->check_for_update();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the package is signed for \"kelvo-desktop 2.2.0 " + platform() +
                               "\", not for \"kelvo-desktop 2.4.0 " + platform() + "\"");
  EXPECT_FALSE(flow->pending().version());
}

TEST_F(FlowOnServiceTest, WithoutAKeyNothingIsFetchedAndTheCheckSaysSoPlainly) {
  publish("2.4.0", release_package("2.4.0"));
  UpdaterConfig c = config();
  c.pubkey.clear();
  auto flow = make_flow(c);
  flow->manual_check();
  ASSERT_EQ(ui->dialogs().size(), 1u);
  EXPECT_EQ(ui->dialogs()[0],
            (Dialog{"Check for updates",
                    "This build of kelvo Desktop (" + c.current_version +
                        ") does not update itself. To get a newer version, update it the way you installed it.",
                    "OK", {}}));
  EXPECT_EQ(log->events(), std::vector<std::string>{"dialog: Check for updates"});  // no failure line
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace updater
