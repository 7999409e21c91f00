/*
 * Checks the 4-byte number: building it from 16-bit integers, widening it to 8 bytes, and
 * comparing. The integer conversions are run over their full ranges, while comparison has a table
 * and a random run judged by exact rationals. Widened values go through the same exactValue
 * helper, so both sizes are held to the same numbers.
 */
#include "numbers/mbf_single.h"

#include <gtest/gtest.h>

#include <compare>
#include <random>

#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::exactValue;
using testing::hexOf;
using testing::singleFromHex;

// From 0x81 for 1, each doubling adds one to the exponent byte, so 32768 = 2^15 has 0x90. 65535
// shares that exponent: its 24-bit mantissa is 0xffff00, and with the leading bit left out the
// bytes read 00 ff 7f.
TEST(MbfSingleTest, SixteenBitIntegersGiveTheirBytes) {
  EXPECT_EQ(hexOf(MbfSingle::fromInt16(-1)), "00 00 80 81");
  EXPECT_EQ(hexOf(MbfSingle::fromInt16(-32768)), "00 00 80 90");
  EXPECT_EQ(hexOf(MbfSingle::fromInt16(1)), "00 00 00 81");
  EXPECT_EQ(hexOf(MbfSingle::fromInt16(0)), "00 00 00 00");
  EXPECT_EQ(hexOf(MbfSingle::fromUInt16(65535)), "00 ff 7f 90");
  EXPECT_EQ(hexOf(MbfSingle::fromUInt16(0)), "00 00 00 00");
}

TEST(MbfSingleTest, EverySixteenBitIntegerIsHeldExactly) {
  // An int counter lets the loop end after 32767.
  for (int v = -32768; v <= 32767; ++v) {
    const MbfSingle x = MbfSingle::fromInt16(static_cast<std::int16_t>(v));
    ASSERT_TRUE(exactValue(x) == v) << v;
    ASSERT_TRUE(exactValue(x.widen()) == v) << v;
  }
  for (int v = 0; v <= 65535; ++v) {
    ASSERT_TRUE(exactValue(MbfSingle::fromUInt16(static_cast<std::uint16_t>(v))) == v) << v;
  }
}

// The new bytes are the lowest mantissa bytes, and sign and exponent stay in the last two places,
// so the value doesn't change. The second row shows this for a negative number.
TEST(MbfSingleTest, WideningPutsFourZeroBytesInFront) {
  EXPECT_EQ(hexOf(singleFromHex("0a d7 23 7a").widen()), "00 00 00 00 0a d7 23 7a");
  EXPECT_EQ(hexOf(singleFromHex("0a d7 a3 7a").widen()), "00 00 00 00 0a d7 a3 7a");
}

TEST(MbfSingleCompareTest, ZerosAndSignsOrderAsNumbers) {
  struct Case {
    const char* x;
    const char* y;
    std::weak_ordering order;
  };
  // The last row is 1332 against 1328. They differ just in a middle byte of 0x80, which must count
  // as 128 and not as a negative number.
  const Case cases[] = {
      {"00 00 80 00", "00 00 00 00", std::weak_ordering::equivalent},
      {"12 34 56 00", "00 00 00 00", std::weak_ordering::equivalent},
      {"00 00 00 00", "00 00 80 01", std::weak_ordering::greater},
      {"00 00 00 00", "00 00 00 01", std::weak_ordering::less},
      {"00 00 80 81", "00 00 00 81", std::weak_ordering::less},
      {"01 00 80 81", "00 00 80 81", std::weak_ordering::less},
      {"00 00 26 8b", "00 00 26 8b", std::weak_ordering::equivalent},
      {"00 80 26 8b", "00 00 26 8b", std::weak_ordering::greater},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MbfSingle::compare(singleFromHex(c.x), singleFromHex(c.y)), c.order)
        << c.x << " vs " << c.y;
  }
  // The step number test of the error trap: 1330 against itself and its neighbours.
  const MbfSingle step = MbfSingle::fromUInt16(1330);
  EXPECT_EQ(MbfSingle::compare(step, MbfSingle::fromInt16(1330)), std::weak_ordering::equivalent);
  EXPECT_EQ(MbfSingle::compare(step, MbfSingle::fromInt16(1329)), std::weak_ordering::greater);
  EXPECT_EQ(MbfSingle::compare(step, MbfSingle::fromInt16(1331)), std::weak_ordering::less);
}

TEST(MbfSingleCompareTest, AgreesWithExactComparison) {
  std::mt19937_64 random(20260105);
  for (int i = 0; i < 20000; ++i) {
    MbfSingle x;
    for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
    // Copying first makes near neighbours: one of the four bytes may be redrawn, and a draw of 4
    // leaves the two equal.
    MbfSingle y = x;
    const auto which = static_cast<std::size_t>(random() % 5);
    if (which < 4) y.bytes[which] = static_cast<std::uint8_t>(random());
    // Comes after the copy, so x can be a zero with junk while y still has a nonzero exponent.
    if (random() % 8 == 0) x.bytes[3] = 0;
    const int expected = cmp(exactValue(x), exactValue(y));
    const auto order = MbfSingle::compare(x, y);
    ASSERT_EQ(std::is_lt(order), expected < 0) << hexOf(x) << " vs " << hexOf(y);
    ASSERT_EQ(std::is_eq(order), expected == 0) << hexOf(x) << " vs " << hexOf(y);
  }
}

}  // namespace
}  // namespace closeout
