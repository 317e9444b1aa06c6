// The release manifest.
#include "fuzz_support.h"
#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto release = updater::read_manifest(fuzz::text(data, size), updater::Platform{"linux", "x86_64"});
  if (release) fuzz::expect(release->url.starts_with("https://"), "a package is fetched over https only");
  return 0;
}
