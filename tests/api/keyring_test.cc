// The device token in a real Secret Service (gnome-keyring on a private D-Bus session, set up
// by keyring_session.sh), and the answer when there is none.
#include "api/secret_token_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "api/token_store.h"

namespace {

// Run with KELVO_EXPECT_NO_KEYRING=1 on a session bus that cannot be reached.
bool expect_no_keyring() { return std::getenv("KELVO_EXPECT_NO_KEYRING") != nullptr; }

TEST(Keyring, StoreReplaceReadAndDelete) {
  if (expect_no_keyring()) GTEST_SKIP() << "no Secret Service in this run";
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

}  // namespace
