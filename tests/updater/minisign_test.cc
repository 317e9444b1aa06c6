// Signatures made by the minisign program itself, checked by ours.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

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

// The two base64 lines of a signature file, empty or shorter than their fixed length, are
// refused before they are decoded (an empty one once reached libsodium without a buffer).
TEST_F(MinisignTest, EmptyOrShortSignatureLinesAreRefused) {
  const std::string good = key.sign(package, trusted_comment(binding));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < good.size();) {
    const auto nl = good.find('\n', at);
    lines.push_back(good.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(lines[1].size(), 100u);
  ASSERT_EQ(lines[3].size(), 88u);
  const auto with_line = [&](std::size_t index, const std::string& text) {
    auto changed = lines;
    changed[index] = text;
    return changed[0] + "\n" + changed[1] + "\n" + changed[2] + "\n" + changed[3] + "\n";
  };
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  };
  const Case cases[] = {
      {"empty signature", with_line(1, ""), "the signature is empty"},
      {"signature of two bytes", with_line(1, "RUQ="), "the signature is not valid base64"},
      {"signature one group short", with_line(1, lines[1].substr(0, 96)), "the signature is not valid base64"},
      {"signature one character short", with_line(1, lines[1].substr(0, 99)), "the signature is not valid base64"},
      {"signature one group long", with_line(1, lines[1] + "AAAA"), "the signature is not valid base64"},
      // Empty lines at the end of a file are dropped, so this one leaves three lines.
      {"empty trusted comment's signature", with_line(3, ""), "the signature is not a minisign signature file"},
      {"trusted comment's signature of one byte", with_line(3, "AA=="),
       "the trusted comment's signature is not valid base64"},
      {"trusted comment's signature one group short", with_line(3, lines[3].substr(0, 84)),
       "the trusted comment's signature is not valid base64"},
  };
  for (const auto& c : cases) {
    const auto signature = read_signature(c.file);
    ASSERT_FALSE(signature) << c.name;
    EXPECT_TRUE(signature.error().starts_with(c.error)) << c.name << ": " << signature.error();
  }
}

TEST(MinisignBase64, EmptyAndOverlongTextsAreRefusedUndecoded) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t max;
    std::optional<std::string_view> decoded;  // nullopt: refused
  };
  const Case cases[] = {
      {"empty", "", 64, std::nullopt},
      {"empty, nothing allowed", "", 0, std::nullopt},
      {"anything, nothing allowed", "QQ==", 0, std::nullopt},
      {"one byte", "QQ==", 64, "A"},
      {"three bytes", "QUJD", 3, "ABC"},
      {"four bytes, three allowed", "QUJDRA==", 3, std::nullopt},
      {"unpadded", "QQ", 64, std::nullopt},
      {"padding inside", "QQ==QQ==", 64, std::nullopt},
      {"not the alphabet", "Q-==", 64, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text, c.max);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.decoded) << c.name;
    } else {
      EXPECT_FALSE(decoded) << c.name;
    }
  }
  // A view with no buffer behind it at all.
  EXPECT_FALSE(decode_base64(std::string_view{}, 64));
  EXPECT_FALSE(read_key_file_base64(std::string_view{}));
  EXPECT_FALSE(read_key_file(std::string_view{}));
  EXPECT_FALSE(read_signature(std::string_view{}));
}

TEST_F(MinisignTest, EmptyPackageIsCheckedLikeAnyOther) {
  // Signed by minisign: an empty file verifies; with a signature of other bytes it does not.
  const auto valid = check(key.sign("", trusted_comment(binding)), "", key);
  EXPECT_TRUE(valid) << valid.error();
  const auto other = check(key.sign(package, trusted_comment(binding)), "", key);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "the package's signature does not verify");
  auto public_key = read_key_file_base64(key.public_base64());
  auto signature = read_signature(key.sign("", trusted_comment(binding)));
  ASSERT_TRUE(public_key && signature);
  EXPECT_TRUE(verify(*public_key, *signature, std::string_view{}, binding));
}

}  // namespace
}  // namespace updater::minisign
