// Opening web addresses in the user's default browser.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// True for an address the opener will pass on: one that starts with "https://" or "http://",
// byte for byte (lower case).
bool openable_url(std::string_view url);

// Hands an openable address, unchanged, to the system's default handler for it (through GIO:
// a program started with an argument list, never a shell). Returns at once with false for any
// other address; true once the handler was started. From any thread.
bool open_url(const std::string& url);

}  // namespace shell
