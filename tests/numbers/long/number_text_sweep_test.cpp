// The long differential sweep of the number text against exact decimal expansions.
// The seed is fixed and printed; CLOSEOUT_SWEEP_SEED overrides it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "numbers/number_text.h"
#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::exactNumberText;
using testing::exactValue;
using testing::hexOf;

TEST(NumberTextSweep, AgreesWithExactExpansions) {
  const char* seedText = std::getenv("CLOSEOUT_SWEEP_SEED");
  const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 19830402;
  std::cout << "sweep seed " << seed << " (set CLOSEOUT_SWEEP_SEED to change)\n";
  std::mt19937_64 random(seed);
  long values = 0;
  long mismatches = 0;
  for (int round = 0; round < 1200; ++round) {
    for (int e = 1; e <= 255; ++e, ++values) {
      MbfDouble x;
      for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
      x.bytes[7] = static_cast<std::uint8_t>(e);
      // Short mantissas give short digit strings and the fixed notation; mantissas of
      // all ones or zeros below a point bring expansions close to rounding places.
      switch (round % 4) {
        case 1:
          for (std::size_t j = 0, n = random() % 7; j < n; ++j) x.bytes[j] = 0;
          break;
        case 2:
          for (std::size_t j = 0, n = random() % 7; j < n; ++j) x.bytes[j] = 0xff;
          break;
        default:
          break;
      }
      const mpq_class v = exactValue(x);
      const auto dbl = numberText(x, NumberKind::Double);
      const auto sgl = numberText(x, NumberKind::Single);
      const bool same =
          dbl.view() == exactNumberText(v, 16, 'D') && sgl.view() == exactNumberText(v, 7, 'E');
      if (!same && ++mismatches <= 10) {
        ADD_FAILURE() << hexOf(x) << ": " << dbl.view() << " / " << sgl.view() << ", exact "
                      << exactNumberText(v, 16, 'D') << " / " << exactNumberText(v, 7, 'E');
      }
    }
  }
  std::cout << values << " values, " << mismatches << " mismatches\n";
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace closeout
