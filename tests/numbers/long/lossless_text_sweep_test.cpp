// The long sweep of the lossless text forms against GMP: every exponent byte and
// sign with mantissas of every single bit, all ones and random bits; each text
// and its neighbours one unit of the last digit away read as GMP says. The seed is
// fixed and printed; CLOSEOUT_SWEEP_SEED overrides it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "numbers/lossless_text.h"
#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::exactlyHeld;
using testing::exactValue;
using testing::hexOf;
using testing::plainDecimal;

std::string describe(const std::optional<MbfDouble>& x) { return x ? hexOf(*x) : "nothing"; }

// Stored mantissas (bits 54..0) to try at every exponent byte and sign.
std::vector<std::uint64_t> mantissas(std::mt19937_64& random) {
  constexpr std::uint64_t kAllOnes = (std::uint64_t{1} << 55) - 1;
  std::vector<std::uint64_t> m{0, kAllOnes};
  for (int bit = 0; bit < 55; ++bit) m.push_back(std::uint64_t{1} << bit);
  for (int i = 0; i < 2000; ++i) m.push_back(random() & kAllOnes >> (random() % 56));
  return m;
}

MbfDouble fromParts(bool negative, int exponent, std::uint64_t mantissa) {
  MbfDouble x;
  for (std::size_t i = 0; i < 7; ++i) x.bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  if (negative) x.bytes[6] |= 0x80;
  x.bytes[7] = static_cast<std::uint8_t>(exponent);
  return x;
}

TEST(LosslessTextSweep, EveryExponentAndSignAgreesWithGmpAndReadsBack) {
  const char* seedText = std::getenv("CLOSEOUT_SWEEP_SEED");
  const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 19830403;
  std::cout << "sweep seed " << seed << " (set CLOSEOUT_SWEEP_SEED to change)\n";
  std::mt19937_64 random(seed);
  const std::vector<std::uint64_t> tried = mantissas(random);
  long values = 0;
  long mismatches = 0;
  auto mismatch = [&](const std::string& what) {
    if (++mismatches <= 10) ADD_FAILURE() << what;
  };
  for (int e = 1; e <= 255; ++e) {
    for (const bool negative : {false, true}) {
      for (const std::uint64_t m : tried) {
        ++values;
        const MbfDouble x = fromParts(negative, e, m);
        const mpq_class v = exactValue(x);
        const std::string text = exactDecimal(x);
        if (text != plainDecimal(v)) mismatch(hexOf(x) + " printed " + text);
        if (describe(parseExactDecimal(text)) != hexOf(x)) mismatch(text + " did not read back");
        if (describe(parseHexBytes(hexBytes(x))) != hexOf(x)) mismatch(hexOf(x) + " in hex");
        // One unit of the last digit up and down: held or not as GMP finds.
        if (random() % 8 != 0) continue;
        for (const int step : {-1, 1}) {
          std::string neighbour = text;
          std::size_t i = neighbour.size();
          // Add the step to the digit string, carrying or borrowing; skip a
          // neighbour that would change the digit count.
          bool done = false;
          while (i > 0 && !done) {
            char& c = neighbour[--i];
            if (c == '.' || c == '-') continue;
            if (step > 0) {
              done = c != '9';
              c = c == '9' ? '0' : static_cast<char>(c + 1);
            } else {
              done = c != '0';
              c = c == '0' ? '9' : static_cast<char>(c - 1);
            }
          }
          if (!done) continue;
          const auto expected = exactlyHeld(*testing::plainDecimalValue(neighbour));
          if (describe(parseExactDecimal(neighbour)) != describe(expected)) {
            mismatch(neighbour + " read as " + describe(parseExactDecimal(neighbour)) + ", GMP " +
                     describe(expected));
          }
        }
      }
    }
  }
  std::cout << values << " values, " << mismatches << " mismatches\n";
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace closeout
