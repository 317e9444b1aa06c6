// The server addresses the program starts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace api {

// The API host built into the program (the build setting KELVO_API_HOST).
std::string_view built_in_api_host();

// The configured base address: `env_value` (the environment variable KELVO_BASE_URL) when it is
// set, valid UTF-8 and not empty, taken as it is; else "https://" and the built-in host.
std::string base_url_from(std::optional<std::string_view> env_value);

// The same, reading KELVO_BASE_URL from the environment.
std::string default_base_url();

}  // namespace api
