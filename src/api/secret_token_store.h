// The device token in the desktop's Secret Service (libsecret): one item with the attributes
// service "kelvo Desktop" and account "device-token".
#pragma once

#include <memory>

#include "api/token_store.h"

namespace api {

inline constexpr const char* kKeychainService = "kelvo Desktop";
inline constexpr const char* kKeychainAccount = "device-token";

// The store on the session bus's Secret Service. It reports Unavailable when there is no session
// bus or no Secret Service on it.
std::shared_ptr<TokenStore> keychain_token_store();

}  // namespace api
