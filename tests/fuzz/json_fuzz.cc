// The strict JSON layer: every reader accepts or refuses without crashing, and what it accepts
// is written and read back to the same value.
#include "base/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  auto lenient = json::parse_lenient(input);
  auto strict = json::parse_strict(input, {"/sessions/carry"});
  auto reported = json::parse_with_duplicates(input);
  fuzz::expect(lenient.has_value() == reported.has_value(), "lenient and reporting readers agree");
  if (strict) fuzz::expect(lenient.has_value(), "what the strict reader takes, the lenient one takes");
  if (lenient) {
    fuzz::expect(*lenient == reported->value, "both keep the later of two members");
    const std::string written = json::write(*lenient);
    auto again = json::parse_lenient(written);
    fuzz::expect(again.has_value() && *again == *lenient, "a value reads back as written");
    if (reported->duplicates.empty()) {
      fuzz::expect(strict.has_value(), "without a repeated member the strict reader takes it");
    }
  }
  return 0;
}
