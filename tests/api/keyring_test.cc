// The device token in a real Secret Service (gnome-keyring on a private D-Bus session, set up
// by keyring_session.sh), and the answer when there is none.
#include "api/secret_token_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "api/token_store.h"

namespace {

// Run with KELVO_EXPECT_NO_KEYRING=1 on a session bus that cannot be reached, and with
// KELVO_EXPECT_NO_LOGIN_KEYRING=1 under a keyring daemon that was given no password (it then
// has no default keyring).
bool expect_no_keyring() { return std::getenv("KELVO_EXPECT_NO_KEYRING") != nullptr; }
bool expect_no_login_keyring() { return std::getenv("KELVO_EXPECT_NO_LOGIN_KEYRING") != nullptr; }

TEST(Keyring, StoreReplaceReadAndDelete) {
  if (expect_no_keyring() || expect_no_login_keyring()) GTEST_SKIP() << "no usable Secret Service in this run";
  auto store = api::keychain_token_store();
  ASSERT_TRUE(store->remove());  // a missing item is no error

  auto missing = store->read();
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(api::read_device_token(*store));

  ASSERT_TRUE(store->store("first-token"));
  ASSERT_TRUE(store->store("tøken-2 with spaces"));  // replaces the secret of the one item
  EXPECT_EQ(api::read_device_token(*store), "tøken-2 with spaces");

  ASSERT_TRUE(store->store(""));
  EXPECT_FALSE(api::read_device_token(*store));  // an empty secret means no token

  ASSERT_TRUE(store->remove());
  ASSERT_TRUE(store->remove());
  EXPECT_FALSE(api::read_device_token(*store));
}

TEST(Keyring, WithoutASecretServiceTheKeychainIsNotAvailable) {
  if (!expect_no_keyring()) GTEST_SKIP() << "a Secret Service is running in this run";
  auto store = api::keychain_token_store();
  auto stored = store->store("token");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, api::TokenError::Kind::Unavailable);
  EXPECT_EQ(api::store_failure_message(stored.error()), "The system keychain is not available.");
  EXPECT_FALSE(api::read_device_token(*store));
  EXPECT_FALSE(store->remove());
}

// The store's failures that the user can mend say so: a missing default keyring, and one that
// is locked. Reading and deleting still work as with no item.
TEST(Keyring, AMissingOrLockedDefaultKeyringIsNamedAsSuch) {
  if (expect_no_keyring()) GTEST_SKIP() << "no Secret Service in this run";
  auto store = api::keychain_token_store();
  if (expect_no_login_keyring()) {
    auto stored = store->store("token");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, api::TokenError::Kind::NoKeyring) << stored.error().text;
    EXPECT_THAT(api::store_failure_message(stored.error()),
                testing::StartsWith("Could not store the token in the keychain: there is no default keyring"));
    EXPECT_FALSE(api::read_device_token(*store));
    EXPECT_TRUE(store->remove());
    return;
  }
  ASSERT_TRUE(store->store("before the lock"));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(login, nullptr);
  GList* objects = g_list_append(nullptr, login);
  ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);

  // The store asks the keyring to unlock first; its prompt cannot be shown here (no display), so
  // the store gives up, with the keyring's own words after the plain ones.
  auto stored = store->store("token");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, api::TokenError::Kind::KeyringLocked) << stored.error().text;
  EXPECT_THAT(api::store_failure_message(stored.error()),
              testing::StartsWith("Could not store the token in the keychain: the default keyring is locked."));
  EXPECT_THAT(api::store_failure_message(stored.error()),
              testing::HasSubstr("The keyring said: \u201c" + stored.error().text + "\u201d."));
  EXPECT_TRUE(secret_collection_get_locked(login));

  // Unlocked again, the item is there as it was.
  objects = g_list_append(nullptr, login);
  secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_clear_error(&error);
  g_object_unref(login);
  g_object_unref(service);
}

}  // namespace
