// The account link: the hourly refresh of the account, the common reaction to a failed call
// (sign-out on 401) and the disconnect that ends the link.
#pragma once

#include <optional>
#include <string>

#include "api/client.h"
#include "api/link.h"

namespace api {

inline constexpr std::int64_t kRefreshEveryMs = 3'600'000;
inline constexpr std::int64_t kRefreshRetryMs = 60'000;

// GET "/me" and store the account's settings, user name and device. Sends nothing while the
// device is not connected. A failure is retried 60 s later and reported by on_api_error.
void refresh_account(Link& link);

// The common reaction to a failed call made with `token_used`. A 401 that answers the current
// token signs the device out ("Signed out by kelvo. Connect again."); a 401 for a token that
// has been replaced or dropped since changes nothing. Any other error becomes the sync status's
// last error.
void on_api_error(Link& link, const ApiError& error, const std::string& token_used);

// Ends the account link: with `notify` (the user's disconnect) the service is first told to
// forget the device (DELETE "/me/device", outcome ignored) when connected. Then the keychain
// item is deleted and the token, the outbox, the connection, the settings, the sync status and
// the project cache are dropped, saved and published. The pairing, the sessions and the local
// history stay.
void disconnect(Link& link, bool notify);

}  // namespace api
