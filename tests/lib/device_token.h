// The device token's keyring item as the program stores it, written here on its own so that a
// test notices when the program's item changes.
#pragma once

#include <libsecret/secret.h>

namespace lib_test {

inline const SecretSchema* device_token_schema() {
  static const SecretSchema schema = {"kelvo.DeviceToken",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

}  // namespace lib_test
