// The device token's one durable home: an item of the system's secret store. The engine holds
// the token in memory; this interface is how it reaches the store, so that tests can stand in
// an in-memory fake for the Secret Service.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace api {

struct TokenError {
  enum class Kind {
    Unavailable,     // there is no secret store to talk to
    Failed,          // the store answered with an error
    NoKeyring,       // the store has no default keyring to keep the item in
    KeyringLocked,   // the default keyring is locked
  };
  Kind kind = Kind::Failed;
  std::string text;  // the store's own error text
  bool operator==(const TokenError&) const = default;
};

// The text shown when storing the token failed: "The system keychain is not available." or
// "Could not store the token in the keychain: " and then, when the default keyring is missing
// or locked, that cause and what to do in the user's words (for a missing keyring the store's
// own text, a D-Bus object path, tells a user nothing; for a locked one the keyring's own words
// follow), else the store's text.
std::string store_failure_message(const TokenError& error);

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored secret, none when there is no item.
  virtual std::expected<std::optional<std::string>, TokenError> read() = 0;
  // Creates the item or replaces its secret.
  virtual std::expected<void, TokenError> store(const std::string& token) = 0;
  // Deletes the item; a missing item is no error.
  virtual std::expected<void, TokenError> remove() = 0;
};

// The token at start: a non-empty stored secret, else none (no item, an error, an empty secret
// or no store all mean "not paired", without a message).
std::optional<std::string> read_device_token(TokenStore& store);

// An in-memory store for tests, with switches for the failures a real store can have.
class FakeTokenStore : public TokenStore {
 public:
  std::optional<std::string> secret;
  bool available = true;
  std::optional<std::string> store_error;  // the next stores fail with this text
  TokenError::Kind store_error_kind = TokenError::Kind::Failed;
  int stores = 0;
  int removes = 0;

  std::expected<std::optional<std::string>, TokenError> read() override;
  std::expected<void, TokenError> store(const std::string& token) override;
  std::expected<void, TokenError> remove() override;
};

}  // namespace api
