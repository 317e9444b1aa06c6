// Minisign public keys and signature files, and the check of a signature that reads.
#include "fuzz_support.h"
#include "updater/minisign.h"

namespace minisign = updater::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  (void)minisign::read_key_file(input);
  (void)minisign::read_key_file_base64(input);
  (void)minisign::decode_base64(input, 64);
  if (auto signature = minisign::read_signature(input)) {
    // No input can be signed by this all-zero key.
    const minisign::PublicKey key{};
    auto verified = minisign::verify(key, *signature, "package", {"kelvo-desktop", "2.4.0", "linux-x86_64"});
    fuzz::expect(!verified.has_value(), "a signature verifies only with its key");
  }
  return 0;
}
