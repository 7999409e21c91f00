/*
 * Checks parseNumber, which turns number text into an 8-byte value or an overflow, against results
 * worked out in exact rational arithmetic. readingOf runs the parser and expectedOf puts the exact
 * side into the same form, so both meet as hex bytes or the word overflow, and a difference in the
 * last bit shows. Tables cover grammar, radix prefixes and range limits, and seeded random loops
 * compare thousands of generated texts. The last two tests deal with the end of the buffer and
 * with arbitrary bytes.
 */
#include "numbers/parse_number.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/exact_number.h"
#include "support/number_texts.h"

namespace closeout {
namespace {

using namespace std::literals;

using testing::exactReading;
using testing::exactRoundToDouble;
using testing::hexOf;

constexpr const char* kOverflowed = "overflow";

// The bytes a text reads as, or "overflow".
std::string readingOf(std::string_view text) {
  const NumberResult<MbfDouble> r = parseNumber(text);
  return r.overflow ? kOverflowed : hexOf(r.value);
}

std::string expectedOf(const std::optional<MbfDouble>& x) { return x ? hexOf(*x) : kOverflowed; }

std::string bytesOfValue(const mpq_class& v) { return expectedOf(exactRoundToDouble(v)); }

// GMP raises to an unsigned power, so the size of n is used and a negative n takes the reciprocal:
// -2 gives exactly 1/100. Nothing is rounded here.
mpq_class powerOfTen(int n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n < 0 ? -n : n));
  return n < 0 ? mpq_class(1) / mpq_class(p) : mpq_class(p);
}

constexpr const char* kZero = "00 00 00 00 00 00 00 00";

// Blanks are skipped wherever they stand, and the first byte that can't continue the number ends
// it: "1.2.3" is 1.2. Digits behind the point lower the exponent before the range is judged, so
// "0.1E39" reads like "1E38", while "0E39" overflows although its digits are zero.
TEST(ParseNumberTest, TableRows) {
  struct Case {
    std::string text;
    std::string result;
  };
  const std::string twelve = bytesOfValue(12);
  const Case cases[] = {
      {"", kZero},
      {"   ", kZero},
      {" 2      ", bytesOfValue(2)},
      {" 1 2 ", twelve},
      {"- 5", bytesOfValue(-5)},
      {"+-5", kZero},
      {"--5", kZero},
      {".5", bytesOfValue(testing::ratio(1, 2))},
      {"5.", bytesOfValue(5)},
      {"1.2.3", bytesOfValue(testing::ratio(12, 10))},
      {"12A", twelve},
      {"3 E 2", bytesOfValue(300)},
      {"1E", bytesOfValue(1)},
      {"1E-", bytesOfValue(1)},
      {"1e3", bytesOfValue(1000)},
      {"1D3", bytesOfValue(1000)},
      {"1E+3", bytesOfValue(1000)},
      {"9%", bytesOfValue(9)},
      {"1,5", bytesOfValue(1)},
      {"\t7", bytesOfValue(7)},
      {"\n7", bytesOfValue(7)},
      {"\r7", kZero},
      {"&HFFFF", bytesOfValue(-1)},
      {"&H10000", kOverflowed},
      {"1E38", "89 0d b5 50 99 76 16 ff"},
      {"0.1E39", "89 0d b5 50 99 76 16 ff"},
      {"1E39", kOverflowed},
      {"0E39", kOverflowed},
      {"10E38", kOverflowed},
      {"5E-39", "23 c7 53 ed dc c7 59 01"},
      {"1E-39", kZero},
      {"0E-40", kZero},
      {"1E-56", kZero},
      {"0.1", "cd cc cc cc cc cc 4c 7d"},
      {"-", kZero},
      {".", kZero},
      {"E5", kZero},
      // An exponent of more digits than any value needs still reads to its end.
      {"1E99999999999999999999", kOverflowed},
      {"1E-99999999999999999999", kZero},
      {"1E-99999999999999999999"
       "5",
       kZero},
  };
  for (const Case& c : cases) EXPECT_EQ(readingOf(c.text), c.result) << '"' << c.text << '"';
}

// A prefixed number is a 16-bit pattern read as signed, so &HFFFF is -1 and &H10000 no longer
// fits. Octal digits may carry a decimal exponent: &O17E2 is 15 times 100. In hex, E is itself a
// digit, so &H1E2 is 482.
TEST(ParseNumberTest, RadixPrefixesReadSixteenBitPatterns) {
  struct Case {
    const char* text;
    long value;  // 0x10000: overflow
  };
  constexpr long kOverflow = 0x10000;
  const Case cases[] = {
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&17", 15},
      {"&", 0},
      {"&H", 0},
      {"-&H1F", 0},
      {"&O17E2", 1500},
      {"&O17D2", 1500},
      {"&o12e-1", 1},
      {"&hff", 255},
      {"& H f F", 255},
      {"&HFF%", 255},
      {"&O177777", -1},
      {"&O200000", kOverflow},
      {"&H1E2", 0x1E2},
      {"&8", 0},
      {"&78", 7},
      {"&1E39", kOverflow},
      {"&H0000000001", 1},
      {"&H1.5", 1},
      {"&H12G", 0x12},
      {"&Z1", 0},
      {"&H10000", kOverflow},
      {"&HFFFFF", kOverflow},
      {"&12E-1", 1},
  };
  for (const Case& c : cases) {
    const std::string expected = c.value == kOverflow ? kOverflowed : bytesOfValue(c.value);
    // An 8-byte number is zero when its exponent byte is zero, whatever the other bytes hold, so
    // zero rows are tested with isZero and not byte for byte.
    if (c.value == 0) {
      const NumberResult<MbfDouble> r = parseNumber(c.text);
      EXPECT_FALSE(r.overflow) << c.text;
      EXPECT_TRUE(r.value.isZero()) << c.text;
    } else {
      EXPECT_EQ(readingOf(c.text), expected) << c.text;
    }
  }
}

TEST(ParseNumberTest, PowersOfTenAreTheirRoundedValues) {
  for (int n = -55; n <= 38; ++n) {
    const std::string text = "1E" + std::to_string(n);
    // T(n) has 56 bits already, so 1 * T(n) is T(n); 1 / T(n) is rounded once.
    const mpq_class t = testing::exactNearest(powerOfTen(n < 0 ? -n : n), 56);
    // The cast turns GMP's lazy expression into a number, which gives both arms of the conditional
    // one type.
    const mpq_class expected = n < 0 ? mpq_class(1 / t) : t;
    EXPECT_EQ(readingOf(text), bytesOfValue(expected)) << text;
  }
}

TEST(ParseNumberTest, DigitsAroundTheDigitBound) {
  struct Case {
    std::string digits;
    std::size_t beforePoint;
    long exponent;
  };
  // The rows vary how digits are taken around this value: one below it, the value itself, and
  // further digits after it. The two rows starting with 72057594037927 stand on either side of 2
  // to the 56th; the upper one needs 57 bits and must be rounded.
  const std::string bound = "1844505522384928768";
  const Case cases[] = {
      {"1844505522384928767", 19, 0},
      {"18445055223849287679", 20, 0},
      {"18445055223849287671", 20, 0},
      {bound, 19, 0},
      {bound + "0", 20, 0},
      {bound + "5", 20, 0},
      // Scaled by a power of ten that is not exact, where taking one digit more or
      // less into N would show.
      {bound + "5", 20, 25},
      {bound + "5", 20, 35},
      {bound + "5", 20, -41},
      {bound + "5", 20, -48},
      {bound + "0000000001", 29, 0},
      {bound + "00000000000", 30, 0},
      {bound + "9", 10, 0},
      {bound + "1", 3, -5},
      {"99999999999999999999999", 23, 0},
      {"72057594037927935", 17, 0},
      {"72057594037927937", 17, 0},
      {"00000000000000000000000001", 26, 0},
      {std::string(300, '9'), 300, -290},
      {std::string(100, '0') + "7", 1, 0},
  };
  for (const Case& c : cases) {
    std::string text = c.digits;
    if (c.beforePoint < c.digits.size()) text.insert(c.beforePoint, ".");
    if (c.exponent != 0) text += "E" + std::to_string(c.exponent);
    EXPECT_EQ(readingOf(text), expectedOf(exactReading(false, c.digits, c.beforePoint, c.exponent)))
        << text;
  }
}

// Up to 16 significant digits and a decimal exponent within 24 of zero read as the
// nearest 8-byte number: checked against a single exact rounding of the decimal value.
TEST(ParseNumberTest, ShortDecimalsReadAsTheNearestValue) {
  std::mt19937_64 random(20260106);
  for (int i = 0; i < 20000; ++i) {
    testing::DecimalText parts;
    parts.negative = random() % 2 == 0;
    const std::size_t count = 1 + random() % 16;
    for (std::size_t j = 0; j < count; ++j) parts.digits += static_cast<char>('0' + random() % 10);
    parts.digitsBeforePoint = random() % (count + 1);
    const long afterPoint = static_cast<long>(count - parts.digitsBeforePoint);
    // k scales the whole digit string. Up to a size of 24 the power of ten is exact in 56 bits,
    // since 5 to the 24th is below 2 to the 56th, and 16 digits fit too, so a single rounding
    // remains.
    const long k = static_cast<long>(random() % 49) - 24;
    // Makes up for the digits behind the point: "125" with one digit before it and k = 3 gets
    // exponent 5, and 1.25E5 is 125 times 1000.
    parts.exponent = k + afterPoint;
    parts.text = testing::renderDecimalText(random, parts, 20);
    // Base 10 is named because GMP's default takes a leading zero as octal, and random digits may
    // begin with 0.
    const mpq_class value =
        mpq_class(mpz_class(parts.digits, 10)) * powerOfTen(static_cast<int>(k));
    ASSERT_EQ(readingOf(parts.text), bytesOfValue(parts.negative ? mpq_class(-value) : value))
        << '"' << parts.text << '"';
  }
}

TEST(ParseNumberTest, RandomTextsAgreeWithExactReading) {
  std::mt19937_64 random(20260107);
  const testing::DecimalShape shapes[] = {
      {1, 8, -60, 45, 10},
      {15, 25, -80, 30, 10},
      {1, 3, -58, -53, 50},
      {1, 3, 36, 41, 50},
  };
  for (const auto& shape : shapes) {
    for (int i = 0; i < 5000; ++i) {
      const auto parts = testing::randomDecimalText(random, shape);
      ASSERT_EQ(readingOf(parts.text),
                expectedOf(exactReading(parts.negative, parts.digits, parts.digitsBeforePoint,
                                        parts.exponent)))
          << '"' << parts.text << '"';
    }
  }
}

// A text is read up to its last byte and no further: the bytes after the view
// would change the value if they were read.
TEST(ParseNumberTest, ReadsNothingPastTheEndOfTheText) {
  const std::string buffer = "12345E7";
  for (std::size_t n = 0; n <= buffer.size(); ++n) {
    // The vector holds exactly n bytes, so a read past the view leaves the heap block instead of
    // finding the rest of buffer.
    const std::vector<char> exact(buffer.begin(), buffer.begin() + static_cast<long>(n));
    const std::string_view text(exact.data(), exact.size());
    const std::string digits = buffer.substr(0, std::min<std::size_t>(n, 5));
    // The exponent digit is there only in the full text: at n = 6, "12345E" still reads as 12345.
    const long exponent = n == 7 ? 7 : 0;
    EXPECT_EQ(readingOf(text), expectedOf(exactReading(false, digits, digits.size(), exponent)))
        << n;
  }
}

// Any byte string is read within its own bytes (the sanitizer build watches the
// reads) and gives a value or an overflow, the same from a copy in other memory.
TEST(ParseNumberTest, ArbitraryBytesGiveAValueOrAnOverflow) {
  std::mt19937_64 random(20260108);
  // The sv suffix keeps the literal's full length; built from a plain pointer, the view would end
  // at the zero byte and lose the bytes after it.
  const std::string_view alphabet = "0123456789.+-&HhOoEeDd%#! \t\n\r\x00\xff,A"sv;
  for (int i = 0; i < 20000; ++i) {
    std::vector<char> bytes(random() % 24);
    for (char& b : bytes) {
      b = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    const std::string_view text(bytes.data(), bytes.size());
    const std::string copy(text);
    ASSERT_EQ(readingOf(text), readingOf(copy)) << "text " << i;
  }
}

}  // namespace
}  // namespace closeout
