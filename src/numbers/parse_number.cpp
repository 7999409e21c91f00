#include "numbers/parse_number.h"

#include <array>
#include <cstdint>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

using u128 = mbf::Uint128;

// Digits go into the digit integer N only while it is below this bound. Any N
// below it leaves 10 * N + 9 within 64 bits (the largest such N is
// 0x1999'9999'9999'9999); the bound is that limit's top 16 bits with the rest
// cleared, so that N < kDigitBound exactly when N's top 16-bit word is below 0x1999.
constexpr std::uint64_t kDigitBound = 0x1999'0000'0000'0000;
constexpr int kLargestDecimalExponent = 38;
constexpr int kSmallestDecimalExponent = -55;
// Exponent digits stop counting here; no text is long enough to bring k back from it.
constexpr std::int64_t kExponentCeiling = 1'000'000'000'000'000;

constexpr int kEnd = -1;

// Hands out the characters of the text one by one, blanks skipped, letters as
// capitals: current() is the one the parse looks at, kEnd past the last.
class CharacterReader {
 public:
  explicit CharacterReader(std::string_view text) : text_(text) { advance(); }

  int current() const { return current_; }
  void advance() {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == 0x20 || c == 0x09 || c == 0x0A) continue;
      current_ = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
      return;
    }
    current_ = kEnd;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int current_ = kEnd;
};

// What the characters give before the value is formed: the sign, the digit
// integer N (inexact when a digit other than 0 did not go into it) and the
// decimal exponent k.
struct DecimalNumber {
  bool negative = false;
  std::uint64_t digits = 0;
  bool inexact = false;
  bool anyDigit = false;
  std::int64_t exponent = 0;
};

bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the radix, or -1.
int radixDigit(int c, int radix) {
  if (c >= '0' && c <= '9' && c - '0' < radix) return c - '0';
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The "&" prefix and the digits of its radix: "&H" hexadecimal, "&O" or "&" and
// any other character octal. The digits form a 16-bit pattern read as two's
// complement; false when a digit carries it past 16 bits.
bool readRadixPattern(CharacterReader& reader, DecimalNumber& number) {
  int radix = 8;
  reader.advance();
  if (reader.current() == 'H') {
    radix = 16;
    reader.advance();
  } else if (reader.current() == 'O') {
    reader.advance();
  }
  std::uint32_t pattern = 0;
  for (int digit = radixDigit(reader.current(), radix); digit >= 0;
       digit = radixDigit(reader.current(), radix)) {
    pattern = pattern * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
    if (pattern > 0xFFFF) return false;
    number.anyDigit = true;
    reader.advance();
  }
  const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern));
  number.negative = value < 0;
  number.digits = static_cast<std::uint64_t>(number.negative ? -std::int32_t{value} : value);
  return true;
}

// One "+" or "-".
void readSign(CharacterReader& reader, DecimalNumber& number) {
  const int c = reader.current();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    reader.advance();
  }
}

// Decimal digits with at most one point among them. Each digit goes into N while
// N is below the digit bound, one after the point lowering k; past the bound a
// digit before the point raises k instead.
void readDigits(CharacterReader& reader, DecimalNumber& number) {
  bool afterPoint = false;
  for (;; reader.advance()) {
    const int c = reader.current();
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!isDecimalDigit(c)) return;
    number.anyDigit = true;
    const int digit = c - '0';
    if (number.digits < kDigitBound) {
      number.digits = number.digits * 10 + static_cast<std::uint64_t>(digit);
      if (afterPoint) --number.exponent;
    } else {
      if (!afterPoint) ++number.exponent;
      if (digit != 0) number.inexact = true;
    }
  }
}

// A type suffix ("%", "#", "!") ends the number; "E" or "D", a sign and decimal
// digits add their value to k.
void readSuffixOrExponent(CharacterReader& reader, DecimalNumber& number) {
  const int c = reader.current();
  if (c != 'E' && c != 'D') return;
  reader.advance();
  bool negative = false;
  if (reader.current() == '+' || reader.current() == '-') {
    negative = reader.current() == '-';
    reader.advance();
  }
  std::int64_t exponent = 0;
  for (; isDecimalDigit(reader.current()); reader.advance()) {
    if (exponent < kExponentCeiling) exponent = exponent * 10 + (reader.current() - '0');
  }
  number.exponent += negative ? -exponent : exponent;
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
// fraction strictly between 0 and 1 after it. Below 2^64, it never overflows.
MbfDouble roundDigitInteger(bool negative, std::uint64_t magnitude, bool inexact) {
  const Working w = normalise(magnitude, kWorkingOffset);
  // An inexact magnitude has reached the digit bound, so it has 61 or more bits and
  // moves up by at most 3 places: its fraction lies well below the halfway bit, and
  // the sticky bit stands for it.
  return roundAndPack(negative, w.exponent, w.significand | (inexact ? 1u : 0u)).value;
}

// N rounded to 56 bits, then scaled by 10^k: overflow for k above 38 whatever N,
// zero below -55, for a zero N or without any digit.
NumberResult<MbfDouble> valueOf(const DecimalNumber& number) {
  if (!number.anyDigit) return {MbfDouble{}};
  const std::int64_t k = number.exponent;
  if (k > kLargestDecimalExponent) return NumberResult<MbfDouble>::overflowed();
  if (k < kSmallestDecimalExponent || number.digits == 0) return {MbfDouble{}};
  const MbfDouble v = roundDigitInteger(number.negative, number.digits, number.inexact);
  if (k == 0) return {v};
  return scale(v, k);
}

// The characters are read in steps, each taking what it recognises and leaving
// the next character to the step after it: the radix prefix or the sign, the
// digits, the suffix or exponent; the value is formed from what they gave.
// `whole` tells whether the steps took every byte of the text: a digit, and
// nothing after the number (its type suffix taken) but blanks.
NumberResult<MbfDouble> readNumber(std::string_view text, bool& whole) {
  CharacterReader reader(text);
  DecimalNumber number;
  whole = false;
  if (reader.current() == '&') {
    if (!readRadixPattern(reader, number)) return NumberResult<MbfDouble>::overflowed();
  } else {
    readSign(reader, number);
    readDigits(reader, number);
  }
  readSuffixOrExponent(reader, number);
  const int last = reader.current();
  if (last == '%' || last == '#' || last == '!') reader.advance();
  whole = number.anyDigit && reader.current() == kEnd;
  return valueOf(number);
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
