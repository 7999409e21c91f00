/*
 * Checks the 8-byte number's byte layout, addition, comparison and rounding to 16 bits, along with
 * the two-byte integer fields. Tables pin the edge cases, and longer runs take their expected
 * results from exact GMP rationals. Addition and rounding report a result out of range through an
 * overflow flag, which the tests look at before the value. Zeros need care throughout: many byte
 * patterns mean zero, so some checks compare bytes and others only the value.
 */
#include "numbers/mbf_double.h"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::doubleFromHex;
using testing::exactRoundToDouble;
using testing::exactValue;
using testing::hexOf;

// Exponent byte 0x81 is 129, so an empty mantissa gives 2^55 * 2^(129 - 184) = 1.
constexpr const char* kOne = "00 00 00 00 00 00 00 81";
constexpr const char* kFive = "00 00 00 00 00 00 20 83";
// Differs from five in the top bit of byte 6 alone: 0x20 becomes 0xa0.
constexpr const char* kMinusFive = "00 00 00 00 00 00 a0 83";
// Equals (2^56 - 1) * 2^71, which is 2^127 - 2^71.
constexpr const char* kLargest = "ff ff ff ff ff ff 7f ff";

// Exercises the support helpers rather than the number's arithmetic. Later tests build their
// expected results on exactValue and exactRoundToDouble, so when this one fails their verdicts
// mean little.
TEST(MbfDoubleLayoutTest, BytesStandForTheValuesOfTheLayout) {
  struct Case {
    const char* hex;
    mpq_class value;
  };
  // In the last row the mantissa bytes read 0x23d70a; with the implied leading bit that is
  // 0xa3d70a = 10737418, scaled by 2^-30.
  const Case cases[] = {
      {kOne, 1},
      {"00 00 00 00 00 00 80 81", -1},
      {"00 00 00 00 00 00 20 84", 10},
      {"00 00 00 00 20 bc 3e 9b", 100000000},
      {"00 00 00 00 20 bc be 9b", -100000000},
      {"00 00 00 00 0a d7 23 7a", testing::ratio(10737418, 1 << 30)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(exactValue(doubleFromHex(c.hex)) == c.value) << c.hex;
  }
  EXPECT_TRUE(exactValue(doubleFromHex(kLargest)) ==
              mpq_class("170141183460469229370504062281061498880"));
  // 0.1 is stored as its nearest value.
  EXPECT_EQ(hexOf(*exactRoundToDouble(testing::ratio(1, 10))), "cd cc cc cc cc cc 4c 7d");
}

TEST(MbfDoubleFieldTest, TakesTheFirstEightBytesAndStoresThemUnchanged) {
  // The ninth byte shows that a longer buffer is fine: first<8>() cuts a fixed-size view, which
  // needs at least eight bytes behind it.
  const std::vector<std::uint8_t> field{1, 2, 3, 4, 5, 6, 7, 8, 9};
  const MbfDouble x = MbfDouble::fromField(std::span(field).first<8>());
  EXPECT_EQ(hexOf(x), "01 02 03 04 05 06 07 08");
  EXPECT_EQ(x.toField(), (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A zero by its exponent byte. Its 0x3e must survive the trip, so loading and storing may not
  // tidy a zero up.
  const std::vector<std::uint8_t> zeroWithJunk{0xde, 0xad, 0xbe, 0xef, 1, 2, 0x3e, 0};
  EXPECT_EQ(MbfDouble::fromField(std::span(zeroWithJunk).first<8>()).toField()[6], 0x3e);
}

TEST(Int16FieldTest, ReadsLittleEndianTwosComplement) {
  struct Case {
    std::vector<std::uint8_t> field;
    std::int16_t value;
  };
  // The bytes 00 80 form 0x8000, which is -32768. The row with a third byte shows that what
  // follows the field is not read.
  const Case cases[] = {
      {{0xff, 0xff}, -1},    {{0x00, 0x80}, -32768},       {{0x03, 0x00}, 3},
      {{0xff, 0x7f}, 32767}, {{0x34, 0x12, 0x99}, 0x1234},
  };
  for (const Case& c : cases) EXPECT_EQ(int16FromField(std::span(c.field).first<2>()), c.value);
}

TEST(Int16FieldTest, WritesLowByteFirstAndReadsBackEveryValue) {
  struct Case {
    std::int16_t value;
    std::array<std::uint8_t, 2> field;
  };
  const Case cases[] = {
      {0, {0x00, 0x00}},      {-1, {0xff, 0xff}},   {-32768, {0x00, 0x80}}, {32767, {0xff, 0x7f}},
      {0x1234, {0x34, 0x12}}, {-256, {0x00, 0xff}}, {255, {0xff, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(int16ToField(c.value), c.field) << c.value;
  // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
  for (int v = -32768; v <= 32767; ++v) {
    const auto value = static_cast<std::int16_t>(v);
    ASSERT_EQ(int16FromField(int16ToField(value)), value);
  }
}

// One addition spelled out in bytes, so that the junk inside a zero operand or result can be
// stated too.
struct AddCase {
  const char* x;
  const char* y;
  const char* sum;  // nullptr: overflow
  const char* what;
};

TEST(MbfDoubleAddTest, EdgeCasesGiveTheirBytes) {
  // The gap is the difference of the exponent bytes. At 57 the result departs from exact rounding:
  // 1 - 1.5 * 2^-57 lies nearer to 1 - 2^-56 than to 1, yet 1 is expected. At 56 the smaller
  // operand takes part, and 1 - 1.25 * 2^-56 does round to 1 - 2^-56.
  const AddCase cases[] = {
      {"00 00 00 00 00 00 23 00", "00 00 00 00 00 00 3e 00", "00 00 00 00 00 00 3e 00",
       "zero plus zero is the second operand"},
      {"00 00 00 00 00 00 3e 00", "00 00 00 00 00 00 23 00", "00 00 00 00 00 00 23 00",
       "zero plus zero is the second operand, other order"},
      {"12 34 56 78 9a bc de 00", kFive, kFive, "junk zero plus five"},
      {kFive, "12 34 56 78 9a bc de 00", kFive, "five plus junk zero"},
      {kOne, "00 00 00 00 00 00 c0 48", kOne, "gap 57: the smaller operand changes nothing"},
      {kOne, "00 00 00 00 00 00 a0 49", "ff ff ff ff ff ff 7f 80",
       "gap 56: the smaller operand still counts"},
      {kOne, "00 00 00 00 00 00 00 49", kOne, "1 + 2^-56 is a tie, to even"},
      {"01 00 00 00 00 00 00 81", "00 00 00 00 00 00 00 49", "02 00 00 00 00 00 00 81",
       "(1 + 2^-55) + 2^-56 is a tie, to even"},
      {kLargest, kLargest, nullptr, "largest plus itself overflows"},
      {kLargest, "00 00 00 00 00 00 00 c7", nullptr, "rounding carries the largest value to 2^127"},
      {"00 00 00 00 00 00 00 01", "ff ff ff ff ff ff ff 01", "00 00 00 00 00 00 00 00",
       "a difference below 2^-128 is zero"},
  };
  for (const AddCase& c : cases) {
    const MbfDouble x = doubleFromHex(c.x);
    const MbfDouble y = doubleFromHex(c.y);
    const NumberResult<MbfDouble> sum = MbfDouble::add(x, y);
    if (c.sum == nullptr) {
      EXPECT_TRUE(sum.overflow) << c.what;
      // On overflow the value is left unread, as the test expects nothing of it.
      continue;
    }
    ASSERT_FALSE(sum.overflow) << c.what;
    // When two nonzero operands give zero, its bytes are left open and just its being zero is
    // checked. A zero that comes from zero operands must match byte for byte.
    if (doubleFromHex(c.sum).isZero() && !x.isZero() && !y.isZero()) {
      EXPECT_TRUE(sum.value.isZero()) << c.what;
    } else {
      EXPECT_EQ(hexOf(sum.value), c.sum) << c.what;
    }
  }
}

TEST(MbfDoubleAddTest, CancellationIsZeroAndEqualToEveryZero) {
  const NumberResult<MbfDouble> sum =
      MbfDouble::add(doubleFromHex(kFive), doubleFromHex(kMinusFive));
  ASSERT_FALSE(sum.overflow);
  EXPECT_TRUE(sum.value.isZero());
  // The zero left by 5 - 5 must compare equal to one with different bytes, so comparison can't
  // rest on the bytes of zeros.
  EXPECT_EQ(MbfDouble::compare(sum.value, doubleFromHex("00 00 00 00 00 00 3e 00")),
            std::weak_ordering::equivalent);
}

// Random operands of chosen exponent gaps against the exact sum rounded by the rule.
TEST(MbfDoubleAddTest, AgreesWithExactSumsOverEveryGap) {
  std::mt19937_64 random(20260101);
  int mismatches = 0;
  // Runs well past 56 so that both the rounded sums and the ignored operands are covered, 300
  // pairs for each gap.
  for (int gap = 0; gap <= 64; ++gap) {
    for (int i = 0; i < 300; ++i) {
      MbfDouble x;
      MbfDouble y;
      for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
      for (auto& b : y.bytes) b = static_cast<std::uint8_t>(random());
      // Lies between gap + 1 and 255, which keeps high - gap at 1 or more. Neither operand becomes
      // a zero, and the gap is exactly the one asked for.
      const int high = gap + 1 + static_cast<int>(random() % static_cast<unsigned>(255 - gap));
      x.bytes[7] = static_cast<std::uint8_t>(high);
      y.bytes[7] = static_cast<std::uint8_t>(high - gap);
      // Odd rounds put the larger exponent second, so the order of the operands is tested as well.
      if (i % 2 == 1) std::swap(x, y);
      const mpq_class exact = exactValue(x) + exactValue(y);
      // Beyond a gap of 56 the operand with the larger exponent is expected unchanged, even where
      // the exact sum would round to its neighbour. Up to 56 the rounded exact sum counts, with an
      // empty result for overflow.
      const auto expected =
          gap > 56 ? std::optional(x.bytes[7] > y.bytes[7] ? x : y) : exactRoundToDouble(exact);
      const NumberResult<MbfDouble> sum = MbfDouble::add(x, y);
      const auto actual = sum.overflow ? std::nullopt : std::optional(sum.value);
      // Both must overflow or both must have a value. The values are dereferenced after that is
      // settled.
      const bool same = expected.has_value() == actual.has_value() &&
                        (!expected || testing::sameResult(*expected, *actual));
      // Counting happens inside the condition for each mismatch, but just the first nine are
      // printed. The final check on the count still fails for the rest.
      if (!same && ++mismatches < 10) {
        ADD_FAILURE() << hexOf(x) << " + " << hexOf(y) << " gave "
                      << (actual ? hexOf(*actual) : "overflow") << ", expected "
                      << (expected ? hexOf(*expected) : "overflow");
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(MbfDoubleCompareTest, ZerosAndSignsOrderAsNumbers) {
  struct Case {
    const char* x;
    const char* y;
    std::weak_ordering order;
  };
  // Zeros with any junk are equal, and even one with its sign bit set lies above the smallest
  // negative number. Among negative numbers the larger mantissa is the smaller value, as the row
  // with 01 in its first byte shows.
  const Case cases[] = {
      {"00 00 00 00 00 00 80 00", "00 00 00 00 00 00 00 00", std::weak_ordering::equivalent},
      {"00 00 00 00 00 00 80 00", "00 00 00 00 00 00 23 00", std::weak_ordering::equivalent},
      {"ff ff ff ff ff ff ff 00", "00 00 00 00 00 00 80 01", std::weak_ordering::greater},
      {"00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 01", std::weak_ordering::less},
      {kOne, kOne, std::weak_ordering::equivalent},
      {kOne, kFive, std::weak_ordering::less},
      {kMinusFive, "00 00 00 00 00 00 80 81", std::weak_ordering::less},
      {"01 00 00 00 00 00 00 81", kOne, std::weak_ordering::greater},
      {"01 00 00 00 00 00 80 81", "00 00 00 00 00 00 80 81", std::weak_ordering::less},
      {"00 00 00 00 00 00 7f 80", kOne, std::weak_ordering::less},
      {kMinusFive, "ff ff ff ff ff ff ff 00", std::weak_ordering::less},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MbfDouble::compare(doubleFromHex(c.x), doubleFromHex(c.y)), c.order)
        << c.x << " vs " << c.y;
  }
}

TEST(MbfDoubleCompareTest, AgreesWithExactComparison) {
  std::mt19937_64 random(20260102);
  for (int i = 0; i < 20000; ++i) {
    MbfDouble x;
    MbfDouble y;
    for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
    y = x;
    // Mostly near neighbours: change one byte, sometimes only the sign or to a zero.
    const auto which = static_cast<std::size_t>(random() % 9);
    if (which < 8) y.bytes[which] = static_cast<std::uint8_t>(random());
    if (random() % 8 == 0) x.bytes[7] = 0;
    const int expected = cmp(exactValue(x), exactValue(y));
    const auto order = MbfDouble::compare(x, y);
    // Less and equal together settle the order, since a weak ordering leaves greater as the one
    // remaining outcome.
    ASSERT_EQ(std::is_lt(order), expected < 0) << hexOf(x) << " vs " << hexOf(y);
    ASSERT_EQ(std::is_eq(order), expected == 0) << hexOf(x) << " vs " << hexOf(y);
  }
}

TEST(RoundToInt16Test, HalvesGoAwayFromZero) {
  struct Case {
    mpq_class value;
    int result;  // 0x10000: overflow
  };
  // Lies outside the 16-bit range, so it can't be confused with a real result.
  constexpr int kOverflow = 0x10000;
  // The limits are checked after rounding and are not symmetric: -32767.5 becomes -32768 and fits,
  // while 32767.5 becomes 32768 and overflows.
  const Case cases[] = {
      {0, 0},
      {testing::ratio(1, 2), 1},
      {testing::ratio(-1, 2), -1},
      {testing::ratio(3, 2), 2},
      {testing::ratio(5, 2), 3},
      {testing::ratio(-5, 2), -3},
      {testing::ratio(49, 100), 0},
      {testing::ratio(327674999, 10000), 32767},
      {testing::ratio(-65535, 2), -32768},
      {testing::ratio(-3276825, 100), -32768},
      {testing::ratio(65535, 2), kOverflow},
      {testing::ratio(-65537, 2), kOverflow},
      {40000, kOverflow},
      {testing::ratio(1, 4), 0},
      {mpq_class("170141183460469229370504062281061498880"), kOverflow},
  };
  for (const Case& c : cases) {
    const NumberResult<std::int16_t> r = roundToInt16(*exactRoundToDouble(c.value));
    if (c.result == kOverflow) {
      EXPECT_TRUE(r.overflow) << c.value.get_str();
    } else {
      EXPECT_FALSE(r.overflow) << c.value.get_str();
      EXPECT_EQ(r.value, c.result) << c.value.get_str();
    }
  }
  // A junk zero and the smallest positive number must both give a plain 0 without the flag.
  for (const char* tiny : {"ff ff ff ff ff ff ff 00", "00 00 00 00 00 00 00 01"}) {
    const NumberResult<std::int16_t> r = roundToInt16(doubleFromHex(tiny));
    EXPECT_FALSE(r.overflow) << tiny;
    EXPECT_EQ(r.value, 0) << tiny;
  }
}

// Every exponent byte with random mantissas, against floor(|x| + 1/2) taken exactly.
TEST(RoundToInt16Test, AgreesWithExactRounding) {
  std::mt19937_64 random(20260103);
  // Starts at 1 because exponent byte 0 means zero, which the table test covers.
  for (int e = 1; e <= 255; ++e) {
    for (int i = 0; i < 64; ++i) {
      MbfDouble x;
      for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
      x.bytes[7] = static_cast<std::uint8_t>(e);
      const mpq_class v = exactValue(x);
      mpz_class r;
      // Rounding the magnitude and restoring the sign afterwards sends halves away from zero: -2.5
      // gives floor(2.5 + 0.5) = 3, then -3. A floor of the signed value plus 1/2 would give -2.
      const mpq_class shifted = abs(v) + testing::ratio(1, 2);
      mpz_fdiv_q(r.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
      if (sgn(v) < 0) r = -r;
      const NumberResult<std::int16_t> rounded = roundToInt16(x);
      // Tested on the unbounded integer, so huge values are classed as overflow before anything is
      // narrowed.
      if (r < -32768 || r > 32767) {
        ASSERT_TRUE(rounded.overflow) << hexOf(x);
      } else {
        ASSERT_FALSE(rounded.overflow) << hexOf(x);
        ASSERT_EQ(rounded.value, r.get_si()) << hexOf(x);
      }
    }
  }
}

}  // namespace
}  // namespace closeout
