#include "updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace updater::minisign {
namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("kelvo: libsodium cannot be initialised\n", stderr);
      std::abort();
    }
  });
}

// The length of the padded base64 text of `size` bytes.
constexpr std::size_t encoded_length(std::size_t size) { return (size + 2) / 3 * 4; }

// Strict base64 (standard alphabet, padded, nothing else) of exactly `size` bytes, or of one to
// `size` bytes when `exact` is false. A text whose length cannot hold that is refused before
// libsodium sees it, so that it is only ever handed a non-empty text and a non-empty buffer.
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text,
                                                             std::size_t size, bool exact,
                                                             std::string_view what) {
  if (text.empty()) return std::unexpected(std::string(what) + " is empty");
  if (text.size() % 4 != 0 || (exact ? text.size() != encoded_length(size)
                                     : text.size() > encoded_length(size))) {
    return std::unexpected(std::string(what) + " is not valid base64 of the expected length");
  }
  ensure_sodium();
  std::vector<std::uint8_t> out(size);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || (exact && length != size)) {
    return std::unexpected(std::string(what) + " is not valid base64 of the expected length");
  }
  out.resize(length);
  return out;
}

// The lines of a small text file: split at "\n", a "\r" before it dropped, empty lines at the
// end dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxFile = 16 * 1024;

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text, std::size_t max) {
  auto bytes = decode(text, max, false, "the text");
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number in hex, without leading zeros.
  std::uint64_t number = 0;
  for (std::size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(number));
  return hex;
}

std::expected<PublicKey, std::string> read_key_file(std::string_view text) {
  if (text.size() > kMaxFile) return std::unexpected("the public key is too long");
  const auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else {
    return std::unexpected("the public key is not a minisign public-key file");
  }
  auto bytes = decode(key_line, 2 + 8 + 32, true, "the public key");
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected("the public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

std::expected<PublicKey, std::string> read_key_file_base64(std::string_view text) {
  auto file = decode_base64(text, kMaxFile);
  if (!file) return std::unexpected("the public key is not valid base64");
  return read_key_file(*file);
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
  if (text.size() > kMaxFile) return std::unexpected("the signature is too long");
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  auto sig = decode(lines[1], 2 + 8 + 64, true, "the signature");
  if (!sig) return std::unexpected(sig.error());
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    return std::unexpected("the signature is in the legacy format, which is not accepted");
  }
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') {
    return std::unexpected("the signature's algorithm is not supported");
  }
  auto global = decode(lines[3], 64, true, "the trusted comment's signature");
  if (!global) return std::unexpected(global.error());
  Signature out;
  std::copy(sig->begin() + 2, sig->begin() + 10, out.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

std::string trusted_comment(const Binding& binding) {
  return binding.product + " " + binding.version + " " + binding.platform;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view message, const Binding& binding) {
  ensure_sodium();
  if (signature.key_id != key.key_id) {
    return std::unexpected("the package is signed with another key (key id " +
                           key_id_text(signature.key_id) + ", expected " +
                           key_id_text(key.key_id) + ")");
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  if (!message.empty()) {  // an empty view may hold no buffer at all
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                              message.size());
  }
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the package's signature does not verify");
  }
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not verify");
  }
  const std::string expected = trusted_comment(binding);
  const std::string_view comment = signature.trusted_comment;
  if (comment != expected && !comment.starts_with(expected + " ")) {
    return std::unexpected("the package is signed for \"" + signature.trusted_comment +
                           "\", not for \"" + expected + "\"");
  }
  return {};
}

}  // namespace updater::minisign
