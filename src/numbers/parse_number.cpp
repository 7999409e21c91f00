#include "numbers/parse_number.h"

#include <array>
#include <cstdint>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

using u128 = mbf::Uint128;

// Digits go into the digit integer only while it is below this bound.
constexpr std::uint64_t kDigitBound = 1844505522384928768;
constexpr int kLargestDecimalExponent = 38;
constexpr int kSmallestDecimalExponent = -55;
// Exponent digits stop counting here; no text is long enough to bring k back from it.
constexpr std::int64_t kExponentCeiling = 1'000'000'000'000'000;

constexpr int kEnd = -1;

// Hands out the characters of the text one by one, blanks skipped, letters as capitals.
class CharacterReader {
 public:
  explicit CharacterReader(std::string_view text) : text_(text) {}

  int next() {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == 0x20 || c == 0x09 || c == 0x0A) continue;
      if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
      return c;
    }
    return kEnd;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the radix, or -1.
int radixDigit(int c, int radix) {
  if (c >= '0' && c <= '9' && c - '0' < radix) return c - '0';
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 10^n rounded to 56 significant bits, to nearest, as significand * 2^scale. It is
// exact up to 10^24; from 10^39 on it lies beyond the range of an MbfDouble.
struct PowerOfTen {
  std::uint64_t significand;
  int scale;
};

constexpr int kLargestPower = -kSmallestDecimalExponent;  // 55; 10^55 < 2^183

constexpr std::array<PowerOfTen, kLargestPower + 1> kPowersOfTen = [] {
  std::array<PowerOfTen, kLargestPower + 1> table{};
  std::array<std::uint64_t, 3> power{1, 0, 0};  // 10^n, least significant limb first
  for (int n = 0; n <= kLargestPower; ++n) {
    int bits = 0;
    for (int limb = 2; limb >= 0 && bits == 0; --limb) {
      const std::uint64_t l = power[static_cast<std::size_t>(limb)];
      if (l != 0) bits = 64 * limb + static_cast<int>(std::bit_width(l));
    }
    auto bitAt = [&](int i) { return (power[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1; };
    std::uint64_t significand = 0;
    for (int i = bits - 1; i >= 0 && i >= bits - kSignificandBits; --i) {
      significand = (significand << 1) | bitAt(i);
    }
    int scale = bits - kSignificandBits;
    if (scale < 0) {
      significand <<= -scale;
    } else if (scale > 0 && bitAt(scale - 1) != 0) {
      bool aboveHalf = false;
      for (int i = 0; i < scale - 1; ++i) aboveHalf = aboveHalf || bitAt(i) != 0;
      if (aboveHalf || (significand & 1) != 0) ++significand;
      if (significand == (std::uint64_t{1} << kSignificandBits)) {
        significand >>= 1;
        ++scale;
      }
    }
    table[static_cast<std::size_t>(n)] = {significand, scale};
    u128 carry = 0;
    for (auto& limb : power) {
      const u128 product = u128{limb} * 10 + carry;
      limb = static_cast<std::uint64_t>(product);
      carry = product >> 64;
    }
  }
  return table;
}();

// v * 10^k (k > 0) or v / 10^-k (k < 0) with the rounded power of ten, the exact
// product or quotient rounded once.
NumberResult<MbfDouble> scale(MbfDouble v, std::int64_t k) {
  const bool negative = isNegative(v);
  const std::uint64_t vSignificand = significandOf(v);
  const int vScale = exponentOf(v) - kScaleOffset;
  if (k > 0) {
    const PowerOfTen& t = kPowersOfTen[static_cast<std::size_t>(k)];
    const u128 product = u128{vSignificand} * t.significand;
    const Working w = normalise(product, vScale + t.scale + kWorkingOffset);
    return roundAndPack(negative, w.exponent, w.significand);
  }
  const PowerOfTen& t = kPowersOfTen[static_cast<std::size_t>(-k)];
  // Both significands have 56 bits, so one of these shifts puts the quotient's
  // leading 1 in bit 63.
  const int shift = vSignificand >= t.significand ? 63 : 64;
  const u128 numerator = u128{vSignificand} << shift;
  auto quotient = static_cast<std::uint64_t>(numerator / t.significand);
  if (numerator % t.significand != 0) quotient |= 1;
  return roundAndPack(negative, vScale - t.scale - shift + kWorkingOffset, quotient);
}

// The digit integer, non-zero, rounded to 56 bits, ties to even; inexact stands for a
// fraction strictly between 0 and 1 after it.
NumberResult<MbfDouble> roundDigitInteger(bool negative, std::uint64_t magnitude, bool inexact) {
  const Working w = normalise(magnitude, kWorkingOffset);
  // An inexact magnitude has reached the digit bound, so it has 61 or more bits and
  // moves up by at most 3 places: its fraction lies well below the halfway bit, and
  // the sticky bit stands for it.
  return roundAndPack(negative, w.exponent, w.significand | (inexact ? 1u : 0u));
}

// The reading of parseNumber; `whole` tells whether it took every byte of the
// text: a digit, and nothing after the number but blanks.
NumberResult<MbfDouble> readNumber(std::string_view text, bool& whole) {
  CharacterReader reader(text);
  int c = reader.next();

  bool negative = false;
  std::uint64_t magnitude = 0;
  bool inexact = false;
  bool anyDigit = false;
  std::int64_t k = 0;

  if (c == '&') {
    int radix = 8;
    c = reader.next();
    if (c == 'H') {
      radix = 16;
      c = reader.next();
    } else if (c == 'O') {
      c = reader.next();
    }
    std::uint32_t pattern = 0;
    for (int digit = radixDigit(c, radix); digit >= 0; digit = radixDigit(c, radix)) {
      pattern = pattern * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
      if (pattern > 0xFFFF) return NumberResult<MbfDouble>::overflowed();
      anyDigit = true;
      c = reader.next();
    }
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern));
    negative = value < 0;
    magnitude = static_cast<std::uint64_t>(negative ? -std::int32_t{value} : value);
  } else {
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = reader.next();
    }
    bool afterPoint = false;
    for (;; c = reader.next()) {
      if (c == '.' && !afterPoint) {
        afterPoint = true;
        continue;
      }
      if (!isDecimalDigit(c)) break;
      anyDigit = true;
      const int digit = c - '0';
      if (magnitude < kDigitBound) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
        if (afterPoint) --k;
      } else {
        if (!afterPoint) ++k;
        if (digit != 0) inexact = true;
      }
    }
  }

  if (c == '%' || c == '#' || c == '!') {
    // The type suffix ends the number.
    c = reader.next();
  } else if (c == 'E' || c == 'D') {
    c = reader.next();
    bool exponentNegative = false;
    if (c == '+' || c == '-') {
      exponentNegative = c == '-';
      c = reader.next();
    }
    std::int64_t exponent = 0;
    for (; isDecimalDigit(c); c = reader.next()) {
      if (exponent < kExponentCeiling) exponent = exponent * 10 + (c - '0');
    }
    k += exponentNegative ? -exponent : exponent;
  }

  whole = anyDigit && c == kEnd;
  if (!anyDigit) return {MbfDouble{}};
  if (k > kLargestDecimalExponent) return NumberResult<MbfDouble>::overflowed();
  if (k < kSmallestDecimalExponent || magnitude == 0) return {MbfDouble{}};
  const NumberResult<MbfDouble> v = roundDigitInteger(negative, magnitude, inexact);
  if (v.overflow || k == 0) return v;
  return scale(v.value, k);
}

}  // namespace

NumberResult<MbfDouble> parseNumber(std::string_view text) {
  bool whole = false;
  return readNumber(text, whole);
}

bool isWholeNumber(std::string_view text) {
  bool whole = false;
  (void)readNumber(text, whole);
  return whole;
}

}  // namespace closeout
