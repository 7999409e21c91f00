#include "numbers/exact_sum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::doubleFromHex;
using testing::exactlyHeld;
using testing::exactValue;
using testing::plainDecimal;
using testing::roundedDecimal;

MbfDouble held(const mpq_class& v) {
  const std::optional<MbfDouble> x = exactlyHeld(v);
  EXPECT_TRUE(x.has_value()) << plainDecimal(v);
  return x.value_or(MbfDouble{});
}

mpq_class decimal(const char* text) { return testing::plainDecimalValue(text).value(); }

// Adds the terms one by one, each accepted, and checks every form of the sum
// against GMP's sum of the same values.
void expectSum(const std::vector<MbfDouble>& terms) {
  ExactSum sum;
  mpq_class expected = 0;
  for (const MbfDouble& term : terms) {
    ASSERT_TRUE(sum.add(term)) << testing::hexOf(term);
    expected += exactValue(term);
  }
  EXPECT_EQ(sum.exactText(), plainDecimal(expected));
  EXPECT_EQ(sum.fixedText(2), roundedDecimal(expected, 2));
  EXPECT_EQ(sum.fixedText(0), roundedDecimal(expected, 0));
  EXPECT_EQ(sum.isZero(), expected == 0);
  EXPECT_EQ(sum.isNegative(), expected < 0);
  EXPECT_NEAR(sum.approximate(), expected.get_d(), 1e-9 * (1 + std::abs(expected.get_d())));
}

TEST(ExactSumTest, SumsOfAmountsAsTheyAreHeld) {
  // Each row: terms given as decimal values the format holds exactly.
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"0"},
      {"1.25"},
      {"-0.5"},
      {"0.125", "-0.125"},
      {"28000.25"},
      {"-1250"},
      {"0.125"},   // a tie at two places: away from zero, 0.13
      {"-0.125"},  // -0.13
      {"0.0078125"},
      {"0.00390625"},   // rounds to 0.00
      {"-0.00390625"},  // likewise "0.00", not "-0.00"
      {"99999999.9951171875", "0.0000152587890625"},
      {"100000000", "100000000", "100000000", "-0.00999999977648258209228515625"},
      {"0.00999999977648258209228515625", "0.00999999977648258209228515625"},
      // 2^-64, the unit.
      {"0.0000000000000000000542101086242752217003726400434970855712890625"},
  };
  for (const auto& row : cases) {
    std::vector<MbfDouble> terms;
    terms.reserve(row.size());
    for (const char* text : row) terms.push_back(held(decimal(text)));
    SCOPED_TRACE(std::to_string(row.size()) + " terms, first " + (row.empty() ? "" : row[0]));
    expectSum(terms);
  }
}

TEST(ExactSumTest, FloatingPointWouldLoseWhatTheSumKeeps) {
  // 1e8 and the smallest cleaned amount: a double sum drops the small one's tail.
  ExactSum sum;
  ASSERT_TRUE(sum.add(held(decimal("100000000"))));
  ASSERT_TRUE(sum.add(doubleFromHex("00 00 00 00 0a d7 23 7a")));
  EXPECT_EQ(sum.exactText(), "100000000.00999999977648258209228515625");
  EXPECT_EQ(sum.fixedText(2), "100000000.01");
}

TEST(ExactSumTest, RandomLedgersOfCleanedAmounts) {
  // Many amounts of every size the books hold after cleaning, both signs.
  std::mt19937_64 random(19);
  for (int round = 0; round < 50; ++round) {
    std::vector<MbfDouble> terms;
    for (int i = 0; i < 400; ++i) {
      MbfDouble x;
      for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
      // Exponent bytes 122 (about 0.0078) to 155 (about 6.7e7).
      x.bytes[7] = static_cast<std::uint8_t>(122 + random() % 34);
      terms.push_back(x);
    }
    expectSum(terms);
  }
}

TEST(ExactSumTest, RefusesWhatItCannotHoldAndKeepsTheSum) {
  struct Case {
    const char* what;
    const char* hex;
  };
  const Case cases[] = {
      {"2^-65, below the unit", "00 00 00 00 00 00 00 40"},
      {"2^-128", "00 00 00 00 00 00 00 01"},
      {"2^63", "00 00 00 00 00 00 00 c0"},
      {"-2^63", "00 00 00 00 00 00 80 c0"},
      {"the largest magnitude", "ff ff ff ff ff ff 7f ff"},
  };
  for (const Case& c : cases) {
    ExactSum sum;
    ASSERT_TRUE(sum.add(held(decimal("3.5"))));
    EXPECT_FALSE(sum.add(doubleFromHex(c.hex))) << c.what;
    EXPECT_EQ(sum.exactText(), "3.5") << c.what;
  }
  // 2^62 twice reaches 2^63 in magnitude, above zero and below it (where -2^63
  // would still fit the 128 bits): the second is refused, and so is a sum of sums.
  const std::pair<const char*, const char*> halves[] = {
      {"00 00 00 00 00 00 00 bf", "4611686018427387904"},
      {"00 00 00 00 00 00 80 bf", "-4611686018427387904"}};
  for (const auto& [hex, text] : halves) {
    SCOPED_TRACE(text);
    ExactSum big;
    const MbfDouble half = doubleFromHex(hex);
    ASSERT_TRUE(big.add(half));
    EXPECT_FALSE(big.add(half));
    EXPECT_FALSE(big.add(big));
    EXPECT_EQ(big.exactText(), text);
  }
  // Zeros of any bytes add nothing.
  ExactSum zero;
  EXPECT_TRUE(zero.add(doubleFromHex("12 34 56 78 9a bc de 00")));
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.exactText(), "0");
  EXPECT_EQ(zero.fixedText(2), "0.00");
}

TEST(ExactSumTest, OrderFollowsTheValues) {
  ExactSum minus, small, large;
  ASSERT_TRUE(minus.add(held(decimal("-7.25"))));
  ASSERT_TRUE(small.add(held(decimal("0.0625"))));
  ASSERT_TRUE(large.add(held(decimal("12345678.5"))));
  EXPECT_LT(minus, ExactSum{});
  EXPECT_LT(ExactSum{}, small);
  EXPECT_LT(small, large);
  ExactSum sum = minus;
  ASSERT_TRUE(sum.add(large));
  EXPECT_EQ(sum.exactText(), "12345671.25");
}

}  // namespace
}  // namespace closeout
