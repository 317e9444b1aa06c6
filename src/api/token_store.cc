#include "api/token_store.h"

namespace api {
namespace {

// The keyring's own words, after the plain message.
std::string keyring_words(const std::string& text) {
  if (text.empty()) return {};
  return " The keyring said: \u201c" + text + "\u201d.";
}

}  // namespace

std::string store_failure_message(const TokenError& error) {
  const std::string prefix = "Could not store the token in the keychain: ";
  switch (error.kind) {
    case TokenError::Kind::Unavailable:
      return "The system keychain is not available.";
    case TokenError::Kind::NoKeyring:
      return prefix +
             "there is no default keyring to keep it in. Create one in your keyring app (such as Passwords and "
             "Keys), then log in again.";
    case TokenError::Kind::KeyringLocked:
      return prefix +
             "the default keyring is locked. Unlock it in your keyring app (such as Passwords and Keys), then log "
             "in again." + keyring_words(error.text);
    case TokenError::Kind::Failed:
      break;
  }
  return prefix + error.text;
}

std::optional<std::string> read_device_token(TokenStore& store) {
  auto secret = store.read();
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  return **secret;
}

std::expected<std::optional<std::string>, TokenError> FakeTokenStore::read() {
  if (!available) return std::unexpected(TokenError{TokenError::Kind::Unavailable, {}});
  return secret;
}

std::expected<void, TokenError> FakeTokenStore::store(const std::string& token) {
  ++stores;
  if (!available) return std::unexpected(TokenError{TokenError::Kind::Unavailable, {}});
  if (store_error) return std::unexpected(TokenError{store_error_kind, *store_error});
  secret = token;
  return {};
}

std::expected<void, TokenError> FakeTokenStore::remove() {
  ++removes;
  if (!available) return std::unexpected(TokenError{TokenError::Kind::Unavailable, {}});
  secret.reset();
  return {};
}

}  // namespace api
