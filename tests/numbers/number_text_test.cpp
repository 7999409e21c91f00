/*
 * Checks the printed form of numbers: a blank or minus in front, no zero before the point, and at
 * most 7 digits for Single or 16 for Double. Tables show where fixed notation gives way to an
 * exponent marked E or D. Longer runs compare the text with one built from the exact decimal
 * expansion, or with std::to_string for small integers. Values reach numberText as 8-byte numbers
 * whatever their kind, so the kind argument decides the precision.
 */
#include "numbers/number_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "numbers/mbf_single.h"
#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::exactNearestSingle;
using testing::exactNumberText;
using testing::exactRoundToDouble;
using testing::exactValue;
using testing::hexOf;
using testing::ratio;

mpq_class powerOfTen(int n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n < 0 ? -n : n));
  // A negative power is taken as a reciprocal, which stays exact in a rational: -7 gives 1/10^7.
  return n < 0 ? mpq_class(1) / mpq_class(p) : mpq_class(p);
}

// The value as the kind holds it: Integer and Single values widened from 4 bytes.
MbfDouble stored(const mpq_class& v, NumberKind kind) {
  if (kind == NumberKind::Double) return *exactRoundToDouble(v);
  // Rounding to 4 bytes comes before widening, so 1/3 as a Single carries the error a stored
  // Single has. The value must be within range, as the Double branch dereferences its result
  // unchecked.
  return exactNearestSingle(v).widen();
}

TEST(NumberTextTest, TableRows) {
  using enum NumberKind;
  struct Case {
    mpq_class value;
    NumberKind kind;
    const char* text;
  };
  // The kind can change the notation of one value: 1/1024 = .0009765625 needs ten places, too many
  // for a Single, which prints 9.765625E-04, but not for a Double. At the edge, 10^-7 still fits
  // in seven places, while 1.2 * 10^-7 needs eight and gets an exponent.
  const Case cases[] = {
      {0, Integer, " 0"},
      {0, Single, " 0"},
      {0, Double, " 0"},
      {1, Integer, " 1"},
      {2, Integer, " 2"},
      {3, Integer, " 3"},
      {4, Integer, " 4"},
      {-1, Integer, "-1"},
      {32767, Integer, " 32767"},
      {-32768, Integer, "-32768"},
      {10, Single, " 10"},
      {50, Single, " 50"},
      {53, Single, " 53"},
      {62, Single, " 62"},
      {270, Single, " 270"},
      {280, Single, " 280"},
      {1330, Single, " 1330"},
      {ratio(1, 2), Single, " .5"},
      {ratio(-1, 100), Single, "-.01"},
      {ratio(1, 3), Single, " .3333333"},
      {ratio(2, 3), Single, " .6666667"},
      {ratio(123456, 1000), Single, " 123.456"},
      {1234567, Single, " 1234567"},
      {ratio(12345665, 10), Single, " 1234567"},
      {12345678, Single, " 1.234568E+07"},
      {100000000, Single, " 1E+08"},
      {-100000000, Single, "-1E+08"},
      {powerOfTen(-7), Single, " .0000001"},
      {ratio(12, 100000000), Single, " 1.2E-07"},
      {ratio(1, 1024), Single, " 9.765625E-04"},
      {ratio(1, 1024), Double, " .0009765625"},
      {ratio(1, 3), Double, " .3333333333333333"},
      {ratio(2, 3), Double, " .6666666666666667"},
      {ratio(-7, 3), Double, "-2.333333333333333"},
      {100000000, Double, " 100000000"},
      {mpq_class("1234567890123456"), Double, " 1234567890123456"},
      {mpq_class("12345678901234567"), Double, " 1.234567890123457D+16"},
      {powerOfTen(16), Double, " 1D+16"},
      {powerOfTen(-17), Double, " 1D-17"},
  };
  for (const Case& c : cases) {
    const MbfDouble value = stored(c.value, c.kind);
    EXPECT_EQ(numberText(value, c.kind).view(), c.text) << c.value.get_str();
  }
}

TEST(NumberTextTest, ZerosWithJunkBytesAndTheSignBitAreZero) {
  // Byte 6 is 0xde, so the sign bit is set, yet a blank and not a minus must come out.
  const MbfDouble junk = testing::doubleFromHex("12 34 56 78 9a bc de 00");
  EXPECT_EQ(numberText(junk, NumberKind::Double).view(), " 0");
  EXPECT_EQ(numberText(junk, NumberKind::Single).view(), " 0");
}

TEST(NumberTextTest, ExtremesOfTheRange) {
  const MbfDouble largest = testing::doubleFromHex("ff ff ff ff ff ff 7f ff");
  const MbfDouble smallest = testing::doubleFromHex("00 00 00 00 00 00 80 01");
  EXPECT_EQ(numberText(largest, NumberKind::Double).view(), " 1.701411834604692D+38");
  EXPECT_EQ(numberText(smallest, NumberKind::Double).view(), "-2.938735877055719D-39");
  EXPECT_EQ(numberText(smallest, NumberKind::Single).view(), "-2.938736E-39");
}

// Values whose expansions sit next to a rounding place: a half there rounds up,
// one below it down, and nines carry into a new leading digit.
TEST(NumberTextTest, RoundingAtTheLastRetainedPlace) {
  struct Case {
    mpq_class value;
    NumberKind kind;
  };
  // Take 2^56 - 1 = 72057594037927935, which has 17 digits. The final 5 is a half at the 16th
  // place, so the text becomes 7.205759403792794D+16.
  const Case cases[] = {
      {ratio(99999995, 10), NumberKind::Single},
      {ratio(9999999, 1), NumberKind::Single},
      {ratio(1, 8), NumberKind::Single},
      {ratio(5, 1 << 20), NumberKind::Single},
      {ratio(9999999, 10000000), NumberKind::Single},
      {mpq_class("99999999999999995"), NumberKind::Double},
      {mpq_class("9999999999999999"), NumberKind::Double},
      {mpq_class("10000000000000001"), NumberKind::Double},
      {mpq_class("72057594037927935"), NumberKind::Double},
  };
  for (const Case& c : cases) {
    const MbfDouble value = stored(c.value, c.kind);
    const int precision = c.kind == NumberKind::Double ? 16 : 7;
    const char letter = c.kind == NumberKind::Double ? 'D' : 'E';
    // The expected text comes from the stored value, not from the table's. 9999999.5, for one,
    // needs 25 bits where a Single has 24, so what gets printed is already a rounded number.
    EXPECT_EQ(numberText(value, c.kind).view(),
              exactNumberText(exactValue(value), precision, letter))
        << hexOf(value);
  }
}

// Every exponent byte, random mantissas and signs, both precisions, against the
// text built from the exact decimal expansion.
TEST(NumberTextTest, AgreesWithExactExpansionsOverEveryExponent) {
  std::mt19937_64 random(20260104);
  // Exponent byte 0 is left out, since zeros have their own test.
  for (int e = 1; e <= 255; ++e) {
    for (int i = 0; i < 16; ++i) {
      MbfDouble x;
      for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
      x.bytes[7] = static_cast<std::uint8_t>(e);
      // Some short mantissas, so that the fixed notation with few digits shows up.
      if (i % 4 == 0) {
        // With the low six bytes cleared, at most 8 significant bits remain.
        for (int j = 0; j < 6; ++j) x.bytes[static_cast<std::size_t>(j)] = 0;
      }
      const mpq_class v = exactValue(x);
      ASSERT_EQ(numberText(x, NumberKind::Double).view(), exactNumberText(v, 16, 'D')) << hexOf(x);
      // x keeps its full 56-bit mantissa here. The seven digits must come from that value
      // directly; rounding to 24 bits first could change the last one.
      ASSERT_EQ(numberText(x, NumberKind::Single).view(), exactNumberText(v, 7, 'E')) << hexOf(x);
    }
  }
}

TEST(NumberTextTest, EverySixteenBitIntegerAndEverySingleOfThem) {
  for (int v = -32768; v <= 65535; ++v) {
    // The signed conversion ends at 32767, so larger values take the unsigned one.
    const MbfDouble x = v <= 32767 ? MbfSingle::fromInt16(static_cast<std::int16_t>(v)).widen()
                                   : MbfSingle::fromUInt16(static_cast<std::uint16_t>(v)).widen();
    const std::string expected = (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v);
    // Integer is tested within the signed 16-bit range, while Single goes on to 65535. Five digits
    // at most keep it in fixed notation.
    if (v <= 32767) {
      ASSERT_EQ(numberText(x, NumberKind::Integer).view(), expected);
    }
    ASSERT_EQ(numberText(x, NumberKind::Single).view(), expected);
  }
}

}  // namespace
}  // namespace closeout
