/*
 * Checks the two written forms of an 8-byte number, plain decimal and hex bytes, in both
 * directions. Tables give the known values and the refused texts, and random runs compare the
 * results with GMP rationals through the support helpers. Parser results pass through describe, so
 * a refusal and a wrong value fail in the same string comparison. The random engines have fixed
 * seeds, so a failing number turns up again on the next run.
 */
#include "numbers/lossless_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "support/exact_number.h"

namespace closeout {
namespace {

using testing::doubleFromHex;
using testing::exactlyHeld;
using testing::exactValue;
using testing::hexOf;
using testing::plainDecimal;
using testing::plainDecimalValue;

// The one zero that decimal text reads back to, and the one zero that counts as lossless.
constexpr const char* kZero = "00 00 00 00 00 00 00 00";

// Folds a missing value into a word that can't be mistaken for hex, so one comparison checks both
// presence and bytes.
std::string describe(const std::optional<MbfDouble>& x) { return x ? hexOf(*x) : "nothing"; }

// An 8-byte number with random bytes; every exponent byte equally likely.
MbfDouble randomBytes(std::mt19937_64& random) {
  MbfDouble x;
  // The cast keeps the low 8 bits of each 64-bit draw. Byte 7 comes out 0 about once in 256
  // numbers, which makes a zero with junk in its other bytes.
  for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
  return x;
}

// Each row is checked as printing, as lossless and as parsing. Traced for 1.25: byte 6 is 0x20, so
// the mantissa is 2^53, and exponent byte 0x81 is 129, giving (2^55 + 2^53) * 2^-55 = 1 + 1/4.
TEST(ExactDecimalTest, KnownValuesOfTheLayout) {
  // Each value is (-1)^sign * (2^55 + mantissa) * 2^(exponent - 184), written out.
  struct Case {
    // Lowest mantissa byte first. Byte 6 holds the sign in its top bit above the seven highest
    // mantissa bits, and byte 7 is the exponent.
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"00 00 00 00 00 00 00 81", "1"},
      {"00 00 00 00 00 00 80 81", "-1"},
      {"00 00 00 00 00 00 20 81", "1.25"},
      {"00 00 00 00 00 00 00 80", "0.5"},
      {"00 00 00 00 00 00 20 84", "10"},
      {"00 00 00 00 20 bc be 9b", "-100000000"},
      {"00 00 00 00 00 00 80 69", "-0.000000059604644775390625"},
      {"01 00 00 00 00 00 00 81", "1.0000000000000000277555756156289135105907917022705078125"},
      {"cd cc cc cc cc cc 4c 7d", "0.10000000000000000034694469519536141888238489627838134765625"},
      {"ff ff ff ff ff ff 7f b8", "72057594037927935"},
      {"00 00 00 00 00 00 00 b9", "72057594037927936"},
      {"ff ff ff ff ff ff 7f ff", "170141183460469229370504062281061498880"},
      {"ff ff ff ff ff ff ff ff", "-170141183460469229370504062281061498880"},
      // 2^-128, the smallest magnitude.
      {"00 00 00 00 00 00 00 01",
       "0.0000000000000000000000000000000000000029387358770557187699218413430556141945466638919302"
       "1880377187926569604314863681793212890625"},
      // (2^56 - 1) * 2^-183, the longest fraction.
      {"ff ff ff ff ff ff 7f 01",
       "0.0000000000000000000000000000000000000058774717541114374582773768361296718052146514181535"
       "9316127920530553000445029068017088627194253142215971379841432664647982164751738309860229"
       "4921875"},
      {kZero, "0"},
  };
  // A row whose hex and text disagree stops the test at the assertion, before the code under test
  // is measured against it.
  for (const Case& c : cases) {
    const MbfDouble x = doubleFromHex(c.hex);
    // The table itself against the layout, by GMP.
    ASSERT_TRUE(exactValue(x) == *plainDecimalValue(c.text)) << c.hex;
    EXPECT_EQ(exactDecimal(x), c.text) << c.hex;
    EXPECT_TRUE(exactDecimalIsLossless(x)) << c.hex;
    EXPECT_EQ(describe(parseExactDecimal(c.text)), c.hex) << c.text;
  }
}

// Exponent byte 0 makes the value zero whatever the other seven bytes hold. Decimal text can't
// carry those bytes, so even a lone sign bit, as in the first row, makes the number not lossless.
TEST(ExactDecimalTest, ZerosWithOtherBytesPrintZeroAndAreNotLossless) {
  for (const char* hex : {"00 00 00 00 00 00 80 00", "12 34 56 78 9a bc de 00",
                          "01 00 00 00 00 00 00 00", "ff ff ff ff ff ff ff 00"}) {
    const MbfDouble x = doubleFromHex(hex);
    EXPECT_EQ(exactDecimal(x), "0") << hex;
    EXPECT_FALSE(exactDecimalIsLossless(x)) << hex;
    // The decimal form reads back as the plain zero; the hex form keeps the bytes.
    EXPECT_EQ(describe(parseExactDecimal(exactDecimal(x))), kZero) << hex;
    EXPECT_EQ(describe(parseHexBytes(hexBytes(x))), hex);
  }
}

// A text must pass two hurdles: its shape (an optional minus, digits, and a point only with digits
// on both sides) and a value that fits without rounding. Thus 0.1 is well formed but still gives
// nothing, as no sum of binary places equals it.
TEST(ParseExactDecimalTest, AcceptsOnlyTheGrammarAndExactValues) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: nothing
  };
  // Spare zeros at either end are harmless, and a minus on zero is dropped. Being even doesn't
  // help 2 * (2^56 + 1): once its trailing zero bit is taken off, 57 bits remain and the format
  // has room for 56.
  const Case cases[] = {
      {"001.2500", "00 00 00 00 00 00 20 81"},
      {"-0.5", "00 00 00 00 00 00 80 80"},
      {"0", kZero},
      {"-0", kZero},
      {"000.000", kZero},
      {"72057594037927936", "00 00 00 00 00 00 00 b9"},
      {"72057594037927937", nullptr},                        // 2^56 + 1 needs 57 bits
      {"144115188075855874", nullptr},                       // 2 * (2^56 + 1)
      {"170141183460469231731687303715884105728", nullptr},  // 2^127
      {"0.1", nullptr},
      {"0.3", nullptr},
      // 2^-129 lies below the smallest magnitude.
      {"0.0000000000000000000000000000000000000014693679385278593849609206715278070972733319459651"
       "09401885939632848021574318408966064453125",
       nullptr},
      {"1.00000000000000000277555756156289135105907917022705078125", nullptr},
      {"", nullptr},
      {"-", nullptr},
      {"+1", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {".5", nullptr},
      {"5.", nullptr},
      {"1.2.3", nullptr},
      {"--1", nullptr},
      {"1e3", nullptr},
      {"1D3", nullptr},
      {"1,5", nullptr},
      {"&H10", nullptr},
      {"0x10", nullptr},
      {"1%", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parseExactDecimal(c.text)), c.bytes ? c.bytes : "nothing")
        << '"' << c.text << '"';
    // The table against GMP's reading of the same text.
    const auto v = plainDecimalValue(c.text);
    // Bad shape shows up as an empty v and an unholdable value as an empty exactlyHeld. Both end
    // as the same word, just as the parser reports them.
    EXPECT_EQ(describe(v ? exactlyHeld(*v) : std::nullopt), c.bytes ? c.bytes : "nothing")
        << '"' << c.text << '"';
  }
}

// Length alone is no ground for refusal: 20000 redundant zeros around a 1 still read as 1.
TEST(ParseExactDecimalTest, LongTextsOfZerosAndDigitsAreHandled) {
  EXPECT_EQ(describe(parseExactDecimal(std::string(10000, '0') + "1." + std::string(10000, '0'))),
            "00 00 00 00 00 00 00 81");
  // This is 1 + 10^-201, which has no finite binary form, so the far digit must not be dropped as
  // negligible.
  EXPECT_EQ(describe(parseExactDecimal("1." + std::string(200, '0') + "1")), "nothing");
  // Forty ones are about 1.1 * 10^39, above the limit of 2^127, about 1.7 * 10^38.
  EXPECT_EQ(describe(parseExactDecimal(std::string(40, '1'))), "nothing");
  EXPECT_EQ(describe(parseExactDecimal(std::string(1000, '9'))), "nothing");
}

// Random bytes of every exponent: the text is GMP's expansion of the bytes' value,
// and reads back as the same bytes, or as the plain zero for a zero with junk.
TEST(ExactDecimalTest, RandomNumbersAgreeWithGmpAndReadBack) {
  std::mt19937_64 random(20260201);
  for (int i = 0; i < 20000; ++i) {
    MbfDouble x = randomBytes(random);
    // Zeros would be rare among random bytes, so every 64th number is made one. Every 256th is
    // then cleared completely, which leaves about three junk zeros for each plain one.
    if (i % 64 == 0) x.bytes[7] = 0;
    if (i % 256 == 0) x = MbfDouble{};
    const std::string text = exactDecimal(x);
    ASSERT_EQ(text, plainDecimal(exactValue(x))) << hexOf(x);
    // Worked out from the bytes alone, independently of the function being checked: a nonzero
    // exponent, or all eight bytes zero.
    const bool lossless = x.bytes[7] != 0 || x.bytes == MbfDouble{}.bytes;
    ASSERT_EQ(exactDecimalIsLossless(x), lossless) << hexOf(x);
    ASSERT_EQ(describe(parseExactDecimal(text)), lossless ? hexOf(x) : kZero) << text;
  }
}

// Texts of dyadic values m * 2^s with m of up to 60 bits and s across and beyond
// the format's range, some dressed in extra zeros or given one more digit: each is
// read as the bytes GMP finds to hold it exactly, or as nothing.
TEST(ParseExactDecimalTest, RandomTextsAgreeWithGmp) {
  std::mt19937_64 random(20260202);
  // Counts the texts that have an exact 8-byte value. The bounds after the loop keep the run
  // meaningful, since a parser that refused everything would pass if nearly all texts were
  // unholdable.
  int held = 0;
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + static_cast<int>(random() % 60);
    // With 1 to 60 bits the shift is between 4 and 63, so it stays below the word's width. Setting
    // the low bit keeps m odd and nonzero, so the bits it needs aren't reduced by trailing zeros.
    mpz_class m(static_cast<unsigned long>(random() >> (64 - bits)) | 1ul);
    // Gives -190 to 139. The lowest bit the format can hold is 2^-183 and its values stay below
    // 2^127, so both ends are overrun.
    const long s = static_cast<long>(random() % 330) - 190;
    mpq_class v(m);
    // GMP takes the shift count unsigned, so a negative s becomes a division by 2^-s.
    if (s >= 0) {
      mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<unsigned long>(s));
    } else {
      mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<unsigned long>(-s));
    }
    if (random() % 2 == 0) v = -v;
    std::string text = plainDecimal(v);
    switch (random() % 6) {
      case 0:
        // The zeros go behind a minus sign, turning -5 into -005; in front of it they would spoil
        // the shape.
        text.insert(text.starts_with('-') ? 1 : 0, std::string(random() % 5 + 1, '0'));
        break;
      case 1:
        // A whole number gets a point first, as 12 with bare zeros added would become another
        // number.
        text += text.find('.') == std::string::npos ? ".000" : "00";
        break;
      case 2:
        // The added digit is 1 to 9, so the value does change: 3 may become 3.7, which can't be
        // held, or 3.5, which can.
        text += (text.find('.') == std::string::npos ? "." : "") +
                std::string(1, static_cast<char>('1' + random() % 9));
        break;
      default:
        break;
    }
    // Taken from the final text and not from m and s, because the extra digit may have changed the
    // value.
    const std::optional<MbfDouble> expected = exactlyHeld(*plainDecimalValue(text));
    if (expected) ++held;
    ASSERT_EQ(describe(parseExactDecimal(text)), describe(expected)) << text;
  }
  // Both outcomes are well represented.
  EXPECT_GT(held, 5000);
  EXPECT_LT(held, 15000);
}

TEST(HexBytesTest, BytesInOrderLowerCaseOneBlankBetween) {
  EXPECT_EQ(hexBytes(doubleFromHex("01 02 03 04 05 06 07 08")), "01 02 03 04 05 06 07 08");
  EXPECT_EQ(hexBytes(doubleFromHex("ab cd ef 00 10 9a 7f ff")), "ab cd ef 00 10 9a 7f ff");
  EXPECT_EQ(hexBytes(MbfDouble{}), kZero);
  // Capitals are accepted on reading, while printing gives lower case.
  EXPECT_EQ(describe(parseHexBytes("AB CD EF 00 10 9A 7F FF")), "ab cd ef 00 10 9a 7f ff");
}

// Several rows keep the right length of 23 characters and go wrong elsewhere, such as a tab for a
// blank, a sign for a digit or a pair shifted by one place, so a length check alone would not
// refuse them.
TEST(HexBytesTest, RejectsEveryOtherShape) {
  for (const char* text :
       {"", "01 02 03 04 05 06 07", "01 02 03 04 05 06 07 08 09", "0102030405060708",
        "01  02 03 04 05 06 07 08", " 01 02 03 04 05 06 07 08", "01 02 03 04 05 06 07 08 ",
        "01-02-03-04-05-06-07-08", "01\t02 03 04 05 06 07 08", "0g 02 03 04 05 06 07 08",
        "1 002 03 04 05 06 07 08", "01 02 03 04 05 06 07 8", "-1 02 03 04 05 06 07 08"}) {
    EXPECT_EQ(describe(parseHexBytes(text)), "nothing") << '"' << text << '"';
  }
}

TEST(HexBytesTest, RandomBytesReadBack) {
  std::mt19937_64 random(20260203);
  for (int i = 0; i < 20000; ++i) {
    const MbfDouble x = randomBytes(random);
    const std::string text = hexBytes(x);
    // Text is compared with the support helper's form before it is read back, so a matching error
    // in printer and parser can't cancel out.
    ASSERT_EQ(text, hexOf(x));
    ASSERT_EQ(describe(parseHexBytes(text)), hexOf(x));
  }
}

}  // namespace
}  // namespace closeout
