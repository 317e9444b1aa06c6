#include "api/config.h"

#include <cstdlib>

#include "base/text.h"

#ifndef KELVO_API_HOST
#error "KELVO_API_HOST must be defined by the build"
#endif

namespace api {

std::string_view built_in_api_host() { return KELVO_API_HOST; }

std::string base_url_from(std::optional<std::string_view> env_value) {
  if (env_value && !env_value->empty() && engine::valid_utf8(*env_value) == *env_value) {
    return std::string(*env_value);
  }
  return "https://" + std::string(built_in_api_host());
}

std::string default_base_url() {
  const char* value = std::getenv("KELVO_BASE_URL");
  return base_url_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace api
