// Signatures made by the minisign program itself, checked by ours.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "updater/fixtures.h"

namespace updater::minisign {
namespace {

using updater_test::SigningKey;

class MinisignTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  SigningKey key{dir / "key"};
  const std::string package = updater_test::release_package("2.4.0");
  const Binding binding{"kelvo-desktop", "2.4.0", "linux-x86_64"};

  std::expected<void, std::string> check(const std::string& signature_file, const std::string& bytes,
                                         const SigningKey& signer_key_of_config) {
    auto public_key = read_key_file_base64(signer_key_of_config.public_base64());
    if (!public_key) return std::unexpected("key: " + public_key.error());
    auto signature = read_signature(signature_file);
    if (!signature) return std::unexpected(signature.error());
    return verify(*public_key, *signature, bytes, binding);
  }
};

TEST_F(MinisignTest, ConfiguredKeyIsTheBase64OfTheKeyFile) {
  EXPECT_EQ(key.public_base64().size(), 152u);
  auto from_base64 = read_key_file_base64(key.public_base64());
  auto from_file = read_key_file(key.public_file());
  ASSERT_TRUE(from_base64) << from_base64.error();
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_base64->key, from_file->key);
  // minisign names the key id in the file's comment.
  EXPECT_NE(key.public_file().find(key_id_text(from_file->key_id)), std::string::npos);

  EXPECT_FALSE(read_key_file_base64("not base64!"));
  EXPECT_FALSE(read_key_file_base64(updater_test::base64("untrusted comment: x\nAAAA\n")));
}

TEST(MinisignKeyId, PrintedAsMinisignPrintsIt) {
  // A random id has a leading zero digit one time in sixteen; minisign drops it.
  EXPECT_EQ(key_id_text({0xA3, 0xDE, 0x72, 0x18, 0x76, 0x11, 0x6B, 0x02}), "26B11761872DEA3");
  EXPECT_EQ(key_id_text({0xE5, 0xF9, 0x66, 0xD9, 0x11, 0xE3, 0x78, 0x11}), "1178E311D966F9E5");
  EXPECT_EQ(key_id_text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST_F(MinisignTest, AcceptsOnlyAnIntactPackageSignedForThisReleaseWithOurKey) {
  const std::string comment = trusted_comment(binding);
  EXPECT_EQ(comment, "kelvo-desktop 2.4.0 linux-x86_64");
  SigningKey other{dir / "other"};
  std::string flipped = package;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);

  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"valid", key.sign(package, comment), package, nullptr},
      {"valid, more after the binding", key.sign(package, comment + " timestamp:1700000000"), package, nullptr},
      {"one flipped byte", key.sign(package, comment), flipped, "the package's signature does not verify"},
      {"another key", other.sign(package, comment), package, "the package is signed with another key"},
      {"older version", key.sign(package, "kelvo-desktop 2.3.0 linux-x86_64"), package,
       "the package is signed for \"kelvo-desktop 2.3.0 linux-x86_64\", not for \"kelvo-desktop 2.4.0 linux-x86_64\""},
      {"version prefix only", key.sign(package, "kelvo-desktop 2.4.0-beta.1 linux-x86_64"), package,
       "the package is signed for"},
      {"other platform", key.sign(package, "kelvo-desktop 2.4.0 linux-aarch64"), package, "the package is signed for"},
      {"other product", key.sign(package, "other-app 2.4.0 linux-x86_64"), package, "the package is signed for"},
      {"minisign's default comment", key.sign(package, "timestamp:1700000000\tfile:x"), package,
       "the package is signed for"},
      {"legacy signature", key.sign(package, comment, true), package,
       "the signature is in the legacy format, which is not accepted"},
  };
  for (const auto& c : cases) {
    const auto result = check(c.signature, c.bytes, key);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
  }
}

TEST_F(MinisignTest, TamperedTrustedCommentIsRefused) {
  std::string signature = key.sign(package, "kelvo-desktop 2.3.0 linux-x86_64");
  const auto at = signature.find("2.3.0");
  ASSERT_NE(at, std::string::npos);
  signature.replace(at, 5, "2.4.0");
  const auto result = check(signature, package, key);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the signature's trusted comment does not verify");
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefused) {
  const std::string good = key.sign(package, trusted_comment(binding));
  EXPECT_TRUE(read_signature(good));
  EXPECT_FALSE(read_signature(""));
  EXPECT_FALSE(read_signature(good.substr(0, good.find("trusted comment:"))));
  std::string bad_base64 = good;
  bad_base64[bad_base64.find('\n') + 3] = '*';
  EXPECT_FALSE(read_signature(bad_base64));
  EXPECT_FALSE(read_signature(good + "one more line\n"));
}

}  // namespace
}  // namespace updater::minisign
