#include "api/token_store.h"

namespace api {

std::string store_failure_message(const TokenError& error) {
  if (error.kind == TokenError::Kind::Unavailable) return "The system keychain is not available.";
  return "Could not store the token in the keychain: " + error.text;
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
  if (store_error) return std::unexpected(TokenError{TokenError::Kind::Failed, *store_error});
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
