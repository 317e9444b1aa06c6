// Update signatures in the minisign format, checked with libsodium.
//
// A public key is the key line of a minisign public-key file: base64 of "Ed", an 8-byte key
// id and the 32-byte Ed25519 key. The program carries the whole key file, base64-encoded.
// A signature file has four lines: an untrusted comment, base64 of "ED" (Ed25519 over the
// BLAKE2b-512 hash of the file), the key id and the 64-byte signature, then the trusted
// comment, then base64 of the 64-byte signature over the first signature followed by the
// trusted comment's text. Legacy signatures ("Ed", over the file itself) are refused: our
// packages are always signed pre-hashed.
//
// A package is accepted only when its trusted comment binds it: it is "<product> <version>
// <platform>", alone or followed by a blank and more text (for example a time stamp), so that
// an old signed package cannot be offered under a newer version or for another platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace updater::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the configured form: base64 of the whole public-key file (comment line, key line).
std::expected<PublicKey, std::string> read_key_file_base64(std::string_view text);

// From the text of a public-key file, or its key line alone.
std::expected<PublicKey, std::string> read_key_file(std::string_view text);

struct Signature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// From the text of a signature file. Refuses a legacy signature and unknown algorithms.
std::expected<Signature, std::string> read_signature(std::string_view text);

// What the trusted comment must name.
struct Binding {
  std::string product;   // "kelvo-desktop"
  std::string version;   // the release's version text
  std::string platform;  // "linux-x86_64"
};

// "<product> <version> <platform>": the trusted comment a release is signed with.
std::string trusted_comment(const Binding& binding);

// Checks, in this order: the key id, the signature over the BLAKE2b-512 hash of `message`,
// the signature over the trusted comment, and the comment's binding. The error says which
// check failed.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view message, const Binding& binding);

// Strict base64 (standard alphabet, padded, nothing else) of one to `max` bytes. An empty text,
// or one too long for `max` bytes, is refused without being decoded.
std::expected<std::string, std::string> decode_base64(std::string_view text, std::size_t max);

// Key ids as minisign prints them: upper-case hex of the little-endian number, no leading zeros.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace updater::minisign
