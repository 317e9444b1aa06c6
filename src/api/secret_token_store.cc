#include "api/secret_token_store.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <string>

namespace api {
namespace {

const SecretSchema* schema() {
  // Items are matched by their two attributes alone, so an item written by another tool with
  // the same attributes is found too.
  static const SecretSchema kSchema = {
      "kelvo.DeviceToken",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error && error->message ? error->message : "unknown error"; }
};

// Whether a Secret Service answers on the session bus at all.
std::expected<void, TokenError> service_available() {
  ErrorHolder holder;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &holder.error);
  if (!service) return std::unexpected(TokenError{TokenError::Kind::Unavailable, holder.text()});
  g_object_unref(service);
  return {};
}

// Why a store into the default keyring failed when the keyring itself is the cause: none is
// set up (the alias "default" names no collection) or it is locked. Anything else, an error
// while asking included, keeps the store's own error.
TokenError::Kind default_keyring_problem() {
  ErrorHolder holder;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &holder.error);
  if (!service) return TokenError::Kind::Failed;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &holder.error);
  g_object_unref(service);
  if (holder.error) return TokenError::Kind::Failed;
  if (!collection) return TokenError::Kind::NoKeyring;
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return locked ? TokenError::Kind::KeyringLocked : TokenError::Kind::Failed;
}

// How long the desktop's prompt to unlock the keyring may wait for the user.
constexpr guint kUnlockPromptSeconds = 120;

gboolean cancel_when_due(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Asks the Secret Service to unlock the default keyring: the desktop shows its own prompt for
// the keyring's password. True once it is unlocked; false when the prompt was dismissed, could
// not be shown (no display), or went unanswered.
bool unlock_default_keyring() {
  ErrorHolder holder;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &holder.error);
  if (!service) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &holder.error);
  bool unlocked = false;
  if (collection) {
    // The prompt's wait is bounded by a timer on a context of this thread's own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = g_timeout_source_new_seconds(kUnlockPromptSeconds);
    g_source_set_callback(timer, cancel_when_due, cancellable, nullptr);
    g_source_attach(timer, context);
    GList* objects = g_list_append(nullptr, collection);
    unlocked = secret_service_unlock_sync(service, objects, cancellable, nullptr, &holder.error) > 0 &&
               !secret_collection_get_locked(collection);
    g_list_free(objects);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return unlocked;
}

class SecretTokenStore final : public TokenStore {
 public:
  std::expected<std::optional<std::string>, TokenError> read() override {
    if (auto available = service_available(); !available) return std::unexpected(available.error());
    ErrorHolder holder;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &holder.error, "service",
                                                kKeychainService, "account", kKeychainAccount,
                                                nullptr);
    if (holder.error) return std::unexpected(TokenError{TokenError::Kind::Failed, holder.text()});
    if (!secret) return std::optional<std::string>();
    std::string out(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  std::expected<void, TokenError> store(const std::string& token) override {
    if (auto available = service_available(); !available) return std::unexpected(available.error());
    auto stored = store_once(token);
    // A locked keyring is asked to unlock (the desktop's prompt) before the store gives up.
    if (!stored && stored.error().kind == TokenError::Kind::KeyringLocked && unlock_default_keyring()) {
      stored = store_once(token);
    }
    return stored;
  }

  std::expected<void, TokenError> remove() override {
    if (auto available = service_available(); !available) return std::unexpected(available.error());
    ErrorHolder holder;
    secret_password_clear_sync(schema(), nullptr, &holder.error, "service", kKeychainService,
                               "account", kKeychainAccount, nullptr);
    if (holder.error) return std::unexpected(TokenError{TokenError::Kind::Failed, holder.text()});
    return {};
  }

 private:
  static std::expected<void, TokenError> store_once(const std::string& token) {
    ErrorHolder holder;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, "kelvo Desktop device token", token.c_str(), nullptr,
        &holder.error, "service", kKeychainService, "account", kKeychainAccount, nullptr);
    if (!ok) {
      std::fprintf(stderr, "kelvo: the keyring did not store the device token: %s\n", holder.text().c_str());
      return std::unexpected(TokenError{default_keyring_problem(), holder.text()});
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<TokenStore> keychain_token_store() { return std::make_shared<SecretTokenStore>(); }

}  // namespace api
