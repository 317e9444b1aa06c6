// An installed program updating itself: this build, made with the test's update key, a release
// host on a loopback address of its own and the test's certificate as its only trust anchor
// (cmake/update_test.cmake), is installed as 1.0.0 with scripts/install; rebuilt as 1.1.0, it
// was installed aside and packed and signed by scripts/package (prepare_update.sh). The release host (the fake
// service over TLS) offers that package; the running 1.0.0 finds it, asks, installs it in
// place and restarts as 1.1.0. A package signed with another key, or signed for another
// version than the manifest offers, is refused and 1.0.0 keeps running.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_service.h"
#include "install/install_fixture.h"
#include "lib/bus_environment.h"
#include "shell/desktop_session.h"
#include "updater/fixtures.h"

namespace {

namespace fs = std::filesystem;
using install_test::quoted;
using install_test::read_text;
using install_test::run;
using install_test::script;
using testing::HasSubstr;

const fs::path kDir = KELVO_UPDATE_TEST_DIR;
const std::string kAddress = KELVO_UPDATE_TEST_ADDRESS;
const std::string kPlatform = KELVO_PLATFORM;  // "linux-<arch>"
const std::string kManifestPath = "/kelvo/desktop/releases/v2/linux/" + kPlatform.substr(6) + "/latest.json";
const std::string kPackageUrl = KELVO_PACKAGE_URL;
const std::string kPackagePath = kPackageUrl.substr(kPackageUrl.find('/', 8));
const std::string kPackageName = "kelvo-desktop-1.1.0-" + kPlatform + ".tar.gz";

class UpdateGui : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
    const auto colon = kAddress.rfind(':');
    const std::string ip = kAddress.substr(0, colon);
    const auto certificate = updater_test::make_certificate(kDir / "tls", ip);
    service_ = std::make_unique<fake::Service>(fake::Service::Tls{certificate.cert_file, certificate.key_file});
    ASSERT_NE(service_->start(std::stoi(kAddress.substr(colon + 1)), ip), 0)
        << "cannot listen on " << kAddress;
    prefix_ = desktop_.root() / "home/.local";
    const auto done = run(script("install") + " --build " + quoted(KELVO_BINARY_DIR) + " " + quoted(prefix_));
    ASSERT_EQ(done.status, 0) << done.output;
    ASSERT_EQ(installed_version(), "1.0.0");
  }
  void TearDown() override {
    program_.reset();
    if (service_) service_->stop();
  }

  fs::path folder() const { return prefix_ / "opt/kelvo"; }
  fs::path program() const { return folder() / "kelvo-desktop"; }
  fs::path log() const { return desktop_.root() / "program.log"; }
  // The version the install folder's marker names.
  std::string installed_version() const {
    const std::string marker = read_text(folder() / ".kelvo-install");
    const auto from = marker.find(' ') + 1;
    return marker.substr(from, marker.find(' ', from) - from);
  }
  static std::string made(const std::string& name) { return read_text(kDir / "run/packages" / name); }

  void offer(const std::string& manifest, const std::string& package) {
    service_->set_default("GET", kManifestPath, fake::text_reply(200, manifest));
    fake::Reply reply = fake::text_reply(200, package);
    reply.content_type = "application/gzip";
    service_->set_default("GET", kPackagePath, reply);
  }
  std::size_t requests(const std::string& path) const { return service_->requests("GET", path).size(); }

  void start() {
    fs::remove(log());  // what an earlier run wrote is not read as this one's
    program_ = std::make_unique<shell_test::Program>(std::vector<std::string>{program().string(), "--hidden"}, log());
  }

  // The file the process runs, by device and inode.
  static std::pair<dev_t, ino_t> identity(const fs::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
  }

  shell_test::Desktop desktop_;
  std::unique_ptr<fake::Service> service_;
  fs::path prefix_;
  std::unique_ptr<shell_test::Program> program_;
};

TEST_F(UpdateGui, InstallsTheSignedPackageInPlaceAndRestartsAsTheNewVersion) {
  offer(made("latest.json"), made(kPackageName));
  ASSERT_NO_FATAL_FAILURE(start());
  const pid_t pid = program_->pid();

  const auto question = install_test::wait_for_window("Update available");
  ASSERT_TRUE(question.has_value()) << read_text(log());
  EXPECT_EQ(requests(kPackagePath), 1u);
  EXPECT_EQ(installed_version(), "1.0.0");  // nothing is installed before the answer
  install_test::press_return(*question);  // "Restart now", the default

  // The same process, now running the installed 1.1.0: it checks again at start, finds
  // nothing newer and downloads nothing.
  ASSERT_TRUE(install_test::eventually([&] { return installed_version() == "1.1.0"; })) << read_text(log());
  ASSERT_TRUE(install_test::eventually([&] { return requests(kManifestPath) >= 2; })) << read_text(log());
  EXPECT_TRUE(install_test::running(pid));
  const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
  EXPECT_EQ(fs::read_symlink(exe), fs::canonical(program()));
  EXPECT_EQ(identity(exe), identity(program()));
  EXPECT_EQ(read_text(program()), read_text(kDir / "run/next/opt/kelvo/kelvo-desktop"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(requests(kPackagePath), 1u);
  EXPECT_FALSE(shell_test::find_window("Update available").has_value());
  EXPECT_THAT(read_text(log()), testing::Not(HasSubstr("kelvo: update")));
  // Nothing is left beside the install folder.
  EXPECT_EQ(install_test::files_below(prefix_ / "opt"),
            (std::set<std::string>{(folder() / ".kelvo-install").string(), program().string()}));
}

// Packages the running program must not take: it says why on standard error, asks nothing and
// keeps running as it was.
TEST_F(UpdateGui, RefusesAPackageSignedWithAnotherKeyOrForAnotherVersion) {
  // The genuine 1.1.0 package signed with a key the program does not carry.
  const fs::path other = desktop_.root() / "other";
  const updater_test::SigningKey other_key(other / "key");
  auto done = run("HOME=" + quoted(desktop_.root().string()) + " " + script("package") + " --key " +
                  quoted((other / "key/key.sec").string()) + " --url " + quoted(kPackageUrl) +
                  " --out " + quoted(other.string()) + " " + quoted((kDir / "run/next/opt/kelvo").string()));
  ASSERT_EQ(done.status, 0) << done.output;

  // The genuine 1.1.0 package with its own signature, offered as 1.2.0.
  std::string as_newer = made("latest.json");
  as_newer.replace(as_newer.find("\"1.1.0\""), 7, "\"1.2.0\"");

  const struct {
    const char* name;
    std::string manifest;
    std::string error;
  } cases[] = {
      {"another key", read_text(other / "latest.json"), "the package is signed with another key"},
      {"another version", as_newer,
       "the package is signed for \"kelvo-desktop 1.1.0 " + kPlatform + "\", not for \"kelvo-desktop 1.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->clear_requests();
    offer(c.manifest, made(kPackageName));
    const auto before = identity(program());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(install_test::eventually([&] {
      return read_text(log()).find("kelvo: update check failed: ") != std::string::npos;
    })) << read_text(log());
    EXPECT_THAT(read_text(log()), HasSubstr(c.error));
    EXPECT_EQ(requests(kPackagePath), 1u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(shell_test::find_window("Update available").has_value());
    EXPECT_TRUE(install_test::running(program_->pid()));
    EXPECT_EQ(installed_version(), "1.0.0");
    EXPECT_EQ(identity(program()), before);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program_->pid()) + "/exe"), fs::canonical(program()));
    program_->signal(SIGTERM);
    EXPECT_TRUE(program_->wait_exit().has_value());
    program_.reset();
  }
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
