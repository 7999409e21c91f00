// The long differential sweep of the 8-byte arithmetic and the text reader against
// exact arithmetic. The seed is fixed and printed; CLOSEOUT_SWEEP_SEED overrides it.
#include <gtest/gtest.h>

#include <compare>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "numbers/mbf_double.h"
#include "numbers/parse_number.h"
#include "support/exact_number.h"
#include "support/number_texts.h"

namespace closeout {
namespace {

using testing::exactReading;
using testing::exactRoundToDouble;
using testing::exactValue;
using testing::hexOf;

// Draws operand pairs and number texts from a seeded generator, has the library add, compare or
// read them, and checks the outcomes against exact rational arithmetic. Overflow is carried as an
// empty optional or a fixed word on both sides, so it is compared like a value. Each test counts
// its mismatches, prints the first ten and fails at the end if there were some. The rounding test
// draws nothing and walks its whole range. The three random tests add 0, 1 and 2 to the seed, so
// they run on different streams.
std::uint64_t sweepSeed() {
  const char* text = std::getenv("CLOSEOUT_SWEEP_SEED");
  const std::uint64_t seed = text != nullptr ? std::strtoull(text, nullptr, 10) : 19830401;
  std::cout << "sweep seed " << seed << " (set CLOSEOUT_SWEEP_SEED to change)\n";
  return seed;
}

std::optional<MbfDouble> addOrOverflow(MbfDouble x, MbfDouble y) {
  const NumberResult<MbfDouble> sum = MbfDouble::add(x, y);
  if (sum.overflow) return std::nullopt;
  return sum.value;
}

std::string describe(const std::optional<MbfDouble>& x) { return x ? hexOf(*x) : "overflow"; }

// Operand pairs of one kind, drawn from the random source.
enum class PairKind {
  AnyGap,        // exponent gaps 0 to 70 spread evenly, any signs
  Cancellation,  // opposite signs, equal or neighbouring exponents, equal upper bytes
  TopCarry,      // same signs, mantissas of all ones in their upper bits
  NearSmallest,  // exponents near 1, opposite signs
  NearLargest,   // exponents near 255, same signs
  Ties,          // the smaller operand holds only a few bits at or below the rounding place
  Zeros,         // one or both operands are zeros with junk bytes
};

struct Pair {
  MbfDouble x;
  MbfDouble y;
};

void fillRandom(std::mt19937_64& random, MbfDouble& x) {
  for (auto& b : x.bytes) b = static_cast<std::uint8_t>(random());
}

// Both ends are included: 0 to 70 takes the remainder by 71. low must not be above high, since
// high = low - 1 would divide by zero.
int between(std::mt19937_64& random, int low, int high) {
  return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
}

// Both operands start as random bytes, and each kind overwrites what defines it. Byte 7 is the
// exponent, the top bit of byte 6 the sign, and the rest the mantissa with byte 0 lowest.
Pair drawPair(std::mt19937_64& random, PairKind kind) {
  Pair p;
  fillRandom(random, p.x);
  fillRandom(random, p.y);
  // x gets the larger exponent. Callers keep high above gap so that y's exponent byte stays at
  // least 1; a 0 there would turn y into a zero.
  auto setExponents = [&](int high, int gap) {
    p.x.bytes[7] = static_cast<std::uint8_t>(high);
    p.y.bytes[7] = static_cast<std::uint8_t>(high - gap);
  };
  auto setSign = [](MbfDouble& v, bool negative) {
    v.bytes[6] = static_cast<std::uint8_t>((v.bytes[6] & 0x7f) | (negative ? 0x80 : 0));
  };
  switch (kind) {
    case PairKind::AnyGap: {
      const int gap = between(random, 0, 70);
      setExponents(between(random, gap + 1, 255), gap);
      break;
    }
    case PairKind::Cancellation: {
      const int gap = between(random, 0, 1);
      setExponents(between(random, 2, 255), gap);
      // Copies the top 1 to 7 mantissa bytes; with all 7 copied and a gap of 0 the sum is exactly
      // zero.
      const int same = between(random, 1, 7);
      for (int i = 7 - same; i < 7; ++i)
        p.y.bytes[static_cast<std::size_t>(i)] = p.x.bytes[static_cast<std::size_t>(i)];
      // Has to follow the copy, which brings x's sign along in byte 6.
      setSign(p.y, (p.x.bytes[6] & 0x80) == 0);
      break;
    }
    case PairKind::TopCarry: {
      const int gap = between(random, 0, 58);
      setExponents(between(random, gap + 1, 255), gap);
      for (int i = between(random, 0, 6); i < 7; ++i) {
        p.x.bytes[static_cast<std::size_t>(i)] = 0xff;
        p.y.bytes[static_cast<std::size_t>(i)] = 0xff;
      }
      setSign(p.y, (p.x.bytes[6] & 0x80) != 0);
      break;
    }
    case PairKind::NearSmallest: {
      const int gap = between(random, 0, 3);
      // y's exponent byte lands on 1 to 4 whatever the gap, so a difference can fall below the
      // smallest exponent.
      setExponents(between(random, gap + 1, gap + 4), gap);
      setSign(p.y, (p.x.bytes[6] & 0x80) == 0);
      break;
    }
    case PairKind::NearLargest: {
      const int gap = between(random, 0, 60);
      setExponents(between(random, 250, 255), gap);
      setSign(p.y, (p.x.bytes[6] & 0x80) != 0);
      break;
    }
    case PairKind::Ties: {
      const int gap = between(random, 50, 58);
      setExponents(between(random, gap + 1, 255), gap);
      for (int i = 0; i < 7; ++i) p.y.bytes[static_cast<std::size_t>(i)] = 0;
      // y becomes 1 or 1.5 times a power of two. The mantissa has 56 bits with its implied leading
      // one, so 1 at a gap of 56 is half a unit of x's last place, and 1.5 at a gap of 55 is one
      // and a half units: both are ties.
      p.y.bytes[6] = static_cast<std::uint8_t>(random() & 0xc0);
      if (random() % 2 == 0) p.x.bytes[0] &= 0xfe;
      break;
    }
    case PairKind::Zeros: {
      p.x.bytes[7] = 0;
      if (random() % 3 == 0) p.y.bytes[7] = 0;
      break;
    }
  }
  // Until here x holds the larger exponent or the zero; swapping half the time tries both operand
  // orders.
  if (random() % 2 == 0) std::swap(p.x, p.y);
  return p;
}

TEST(NumbersSweep, AdditionAndComparisonAgreeWithExactArithmetic) {
  std::mt19937_64 random(sweepSeed());
  constexpr int kPairsPerKind = 300000;
  const PairKind kinds[] = {PairKind::AnyGap,       PairKind::Cancellation, PairKind::TopCarry,
                            PairKind::NearSmallest, PairKind::NearLargest,  PairKind::Ties,
                            PairKind::Zeros};
  long pairs = 0;
  long mismatches = 0;
  for (PairKind kind : kinds) {
    for (int i = 0; i < kPairsPerKind; ++i, ++pairs) {
      const auto [x, y] = drawPair(random, kind);
      std::optional<MbfDouble> expected;
      if (x.isZero()) {
        // Tested first, so for two zeros y's bytes are expected, junk included.
        expected = y;
      } else if (y.isZero()) {
        expected = x;
      } else if (std::abs(x.bytes[7] - y.bytes[7]) > 56) {
        // Beyond a gap of 56 the larger operand is expected back unchanged, which is not always
        // the nearest value. For 1 - 1.5 * 2^-57 the nearest is 1 - 2^-56, since values just below
        // 1 are 2^-56 apart, yet the sum expected here is 1. A gap of exactly 56 still goes to
        // exact rounding.
        expected = x.bytes[7] > y.bytes[7] ? x : y;
      } else {
        expected = exactRoundToDouble(exactValue(x) + exactValue(y));
      }
      const auto actual = addOrOverflow(x, y);
      // Zero operands give the other operand's bytes exactly; other zeros need only be zero.
      const bool exactBytes = x.isZero() || y.isZero();
      const bool same = expected.has_value() == actual.has_value() &&
                        (!expected || (exactBytes ? expected->bytes == actual->bytes
                                                  : testing::sameResult(*expected, *actual)));
      const int order = cmp(exactValue(x), exactValue(y));
      const auto compared = MbfDouble::compare(x, y);
      const bool sameOrder =
          std::is_lt(compared) == (order < 0) && std::is_eq(compared) == (order == 0);
      if ((!same || !sameOrder) && ++mismatches <= 10) {
        ADD_FAILURE() << hexOf(x) << " + " << hexOf(y) << ": sum " << describe(actual) << ", exact "
                      << describe(expected) << "; compare "
                      << (std::is_lt(compared)   ? "<"
                          : std::is_gt(compared) ? ">"
                                                 : "=")
                      << ", exact " << order;
      }
    }
  }
  std::cout << pairs << " operand pairs, " << mismatches << " mismatches\n";
  EXPECT_EQ(mismatches, 0);
}

// Every half between two 16-bit integers and the values one unit of the last
// place on either side of it.
TEST(NumbersSweep, RoundingToInt16AroundEveryHalf) {
  long mismatches = 0;
  // The halves run from -32769.5 to 32769.5, past both ends of the 16-bit range, so the last
  // values that fit and the first that overflow are met.
  for (long n = -32770; n <= 32769; ++n) {
    const mpq_class half = mpq_class(2 * n + 1) / 2;
    const MbfDouble middle = *exactRoundToDouble(half);
    for (int step = -1; step <= 1; ++step) {
      MbfDouble x = middle;
      // One unit up or down in the stored mantissa, borrowing through the bytes.
      for (std::size_t i = 0; i < 7 && step != 0; ++i) {
        // The step acts on the magnitude, so +1 takes -1.5 away from zero. For 1.5, byte 6 is 0x40
        // and the lower bytes are 0; stepping down turns those into 0xff, borrowing each time, and
        // ends with byte 6 at 0x3f.
        const int before = x.bytes[i];
        x.bytes[i] = static_cast<std::uint8_t>(before + step);
        if ((step > 0 && before != 0xff) || (step < 0 && before != 0x00)) break;
      }
      const mpq_class v = exactValue(x);
      mpz_class r;
      // Rounds halves away from zero by taking the floor of |v| + 1/2 and restoring the sign: -2.5
      // gives 3, then -3.
      const mpq_class shifted = abs(v) + mpq_class(1, 2);
      mpz_fdiv_q(r.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
      if (sgn(v) < 0) r = -r;
      const NumberResult<std::int16_t> rounded = roundToInt16(x);
      const auto actual = rounded.overflow ? std::nullopt : std::optional<long>(rounded.value);
      // Judged after rounding: 32767.5 becomes 32768 and must overflow, while one unit below it
      // gives 32767 and fits.
      const bool inRange = r >= -32768 && r <= 32767;
      const bool same = inRange ? actual && *actual == r.get_si() : !actual;
      if (!same && ++mismatches <= 10)
        ADD_FAILURE() << hexOf(x) << " gave " << actual.value_or(99999);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

constexpr const char* kOverflowed = "overflow";

std::string readingOf(std::string_view text) {
  const NumberResult<MbfDouble> r = parseNumber(text);
  return r.overflow ? kOverflowed : hexOf(r.value);
}

TEST(NumbersSweep, TextsAgreeWithExactReading) {
  std::mt19937_64 random(sweepSeed() + 1);
  struct Shape {
    const char* what;
    testing::DecimalShape shape;
    int count;
  };
  const Shape shapes[] = {
      {"short texts, any exponent", {1, 10, -70, 50, 10}, 200000},
      {"sixteen to twenty-two digits", {16, 22, -60, 40, 10}, 200000},
      {"long digit strings", {23, 120, -150, 40, 5}, 40000},
      {"exponents around -56 and -55", {1, 6, -60, -50, 10}, 40000},
      {"exponents around 38 and 39", {1, 6, 34, 42, 10}, 40000},
      {"blanks between every character", {1, 20, -60, 40, 100}, 40000},
  };
  long texts = 0;
  long mismatches = 0;
  for (const Shape& s : shapes) {
    for (int i = 0; i < s.count; ++i, ++texts) {
      const auto parts = testing::randomDecimalText(random, s.shape);
      // The exact side works from the parts the text was made of, not from the text, so it shares
      // no parsing with the reader under test.
      const auto expected =
          exactReading(parts.negative, parts.digits, parts.digitsBeforePoint, parts.exponent);
      const std::string want = expected ? hexOf(*expected) : kOverflowed;
      const std::string got = readingOf(parts.text);
      // The exponent is the last byte printed, and 00 there means zero whatever the other bytes
      // are, so zeros need not match byte for byte.
      const bool same = got == want || (expected && expected->isZero() && got.ends_with(" 00"));
      if (!same && ++mismatches <= 10) {
        ADD_FAILURE() << s.what << ": \"" << parts.text << "\" read " << got << ", exact " << want;
      }
    }
  }
  std::cout << texts << " texts, " << mismatches << " mismatches\n";
  EXPECT_EQ(mismatches, 0);
}

// Digit strings that start with the digit bound or its neighbours, so that the
// bound is reached exactly, just missed or just passed, followed by more digits.
TEST(NumbersSweep, TextsAroundTheDigitBound) {
  std::mt19937_64 random(sweepSeed() + 2);
  const std::string prefixes[] = {"1844505522384928768", "1844505522384928767",
                                  "1844505522384928769", "184450552238492876",
                                  "9999999999999999999", "0000000001844505522384928768"};
  long mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    testing::DecimalText parts;
    parts.negative = random() % 2 == 0;
    parts.digits = prefixes[random() % std::size(prefixes)];
    // Adds up to five digits, each a 0 about seven times in ten, so many texts only scale the
    // prefix by a power of ten. The 18-digit prefix grows into the bound itself when the first
    // digit added is an 8.
    for (int extra = static_cast<int>(random() % 6); extra > 0; --extra) {
      parts.digits += static_cast<char>(random() % 3 == 0 ? '0' + random() % 10 : '0');
    }
    parts.digitsBeforePoint = parts.digits.size() - random() % (parts.digits.size() + 1);
    parts.exponent = static_cast<long>(random() % 100) - 70;
    // Comes last because the text is built from the sign, digits, point and exponent set above.
    parts.text = testing::renderDecimalText(random, parts, 10);
    const auto expected =
        exactReading(parts.negative, parts.digits, parts.digitsBeforePoint, parts.exponent);
    const std::string want = expected ? hexOf(*expected) : kOverflowed;
    const std::string got = readingOf(parts.text);
    const bool same = got == want || (expected && expected->isZero() && got.ends_with(" 00"));
    if (!same && ++mismatches <= 10) {
      ADD_FAILURE() << "\"" << parts.text << "\" read " << got << ", exact " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace closeout
