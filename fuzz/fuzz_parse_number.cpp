// parseNumber over arbitrary bytes: it accepts every text, and a value is either
// a number or an overflow, never both.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "numbers/parse_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using closeout::fuzzing::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const closeout::NumberResult<closeout::MbfDouble> result = closeout::parseNumber(text);
  if (result.overflow) require(result.value.isZero(), "an overflow carries no value");
  // A zero is always the all-zero bytes the runtime stores for it.
  if (result.value.isZero()) {
    for (std::uint8_t byte : result.value.bytes) require(byte == 0, "zero has zero bytes");
  }
  // The same text reads the same again.
  const closeout::NumberResult<closeout::MbfDouble> again = closeout::parseNumber(text);
  require(again.overflow == result.overflow && again.value.bytes == result.value.bytes,
          "parseNumber is a function of its text");
  return 0;
}
