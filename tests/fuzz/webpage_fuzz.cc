// The categoriser's answer and the front tab's address.
#include "fuzz_support.h"
#include "webpage/detected.h"
#include "webpage/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  (void)webpage::read_detected(input);
  if (auto url = webpage::clean_url(input)) {
    fuzz::expect(url->href.starts_with("http://") || url->href.starts_with("https://"),
                 "a clean address is http or https");
    fuzz::expect(!url->hostname.empty(), "a clean address has a host");
    // Cleaning it once more need not take it: the URL parser writes some international hosts
    // in a form it then refuses ("ѽxn--gtɾ" becomes "xn--xn--gt-g6c591b").
    (void)webpage::clean_url(url->href);
  }
  return 0;
}
