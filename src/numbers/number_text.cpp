#include "numbers/number_text.h"

#include <array>
#include <cstdint>

#include "mbf_bits.h"

namespace closeout {

namespace {

using u128 = mbf::Uint128;

struct Format {
  int precision;
  char exponentLetter;
};

Format formatOf(NumberKind kind) {
  return kind == NumberKind::Double ? Format{16, 'D'} : Format{7, 'E'};
}

constexpr std::array<u128, 39> kPowersOfTen = [] {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// 5^55 is the largest power of five below 2^128, and the largest scale a value
// of at least 2^-128 needs for 18 digits.
constexpr std::array<u128, 56> kPowersOfFive = [] {
  std::array<u128, 56> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

// floor(significand * 5^s / 2^drop), known to fit 64 bits; the product has up to 186 bits.
std::uint64_t scaleDown(std::uint64_t significand, u128 powerOfFive, int drop) {
  const u128 low = u128{significand} * static_cast<std::uint64_t>(powerOfFive);
  const u128 high = u128{significand} * static_cast<std::uint64_t>(powerOfFive >> 64);
  // product = high * 2^64 + low, as three 64-bit limbs.
  const auto limb0 = static_cast<std::uint64_t>(low);
  const u128 upper = high + (low >> 64);  // limbs 1 and 2; cannot overflow
  if (drop >= 64) return static_cast<std::uint64_t>(upper >> (drop - 64));
  // A drop of 0 is limb 0 alone: upper shifted by 64 leaves no bit below 2^64.
  return static_cast<std::uint64_t>(upper << (64 - drop)) | (limb0 >> drop);
}

// floor(|value| * 10^s) for the s that makes it a number of P + 1 or P + 2 digits,
// and that s.
struct ScaledDigits {
  std::uint64_t digits;
  int scale;
};

ScaledDigits scaledDigits(MbfDouble value, int precision) {
  const std::uint64_t significand = mbf::significandOf(value);
  const int binaryScale = mbf::exponentOf(value) - mbf::kScaleOffset;
  // 2^floorLog2 <= |value| < 2^(floorLog2 + 1). Over -128..126, (b * 78913) >> 18
  // is exactly floor(b * log10(2)), so floor(log10(|value|)) is the estimate or one more.
  const int floorLog2 = binaryScale + mbf::kStoredMantissaBits;
  const int floorLog10Estimate = (floorLog2 * 78913) >> 18;
  const int scale = precision - floorLog10Estimate;
  if (scale < 0) {
    // |value| >= 10^(P+1) > 2^-binaryScale, so its integer part carries all that counts.
    const u128 integerPart =
        binaryScale >= 0 ? u128{significand} << binaryScale : u128{significand >> -binaryScale};
    return {
        static_cast<std::uint64_t>(integerPart / kPowersOfTen[static_cast<std::size_t>(-scale)]),
        scale};
  }
  // |value| * 10^s = significand * 5^s * 2^(binaryScale + s).
  const int twos = binaryScale + scale;
  if (twos >= 0) {
    const u128 exact = (u128{significand} * kPowersOfFive[static_cast<std::size_t>(scale)]) << twos;
    return {static_cast<std::uint64_t>(exact), scale};
  }
  return {scaleDown(significand, kPowersOfFive[static_cast<std::size_t>(scale)], -twos), scale};
}

// The digit string D, without trailing zeros, and the exponent e with
// |value| = D * 10^e, D rounded to P significant digits; 0 and 0 for a zero.
struct RoundedDigits {
  std::uint64_t digits;
  int exponent;
};

// A D of up to 16 digits, not zero, has at most 15 trailing zeros: 8, 4, 2 and 1
// of them are tried in turn.
struct TrailingZeros {
  std::uint64_t power;
  int count;
};
constexpr std::array<TrailingZeros, 4> kTrailingZeroSteps = {
    {{100'000'000, 8}, {10'000, 4}, {100, 2}, {10, 1}}};

void dropTrailingZeros(RoundedDigits& rounded) {
  for (const auto& [power, count] : kTrailingZeroSteps) {
    if (rounded.digits % power == 0) {
      rounded.digits /= power;
      rounded.exponent += count;
    }
  }
}

RoundedDigits roundedDigits(MbfDouble value, int precision) {
  if (value.isZero()) return {0, 0};
  auto [digits, scale] = scaledDigits(value, precision);
  const auto limit =
      static_cast<std::uint64_t>(kPowersOfTen[static_cast<std::size_t>(precision) + 1]);
  if (digits >= limit) {
    digits /= 10;
    --scale;
  }
  // digits holds P + 1 digits: keep P and let the first dropped one decide.
  RoundedDigits rounded{digits / 10, 1 - scale};
  if (digits % 10 >= 5) {
    ++rounded.digits;
    if (rounded.digits ==
        static_cast<std::uint64_t>(kPowersOfTen[static_cast<std::size_t>(precision)])) {
      rounded.digits /= 10;
      ++rounded.exponent;
    }
  }
  dropTrailingZeros(rounded);
  return rounded;
}

// The decimal digits of D, most significant first.
class DigitChars {
 public:
  explicit DigitChars(std::uint64_t d) : count_(digitCount(d)) {
    for (int i = count_ - 1; i >= 0; --i) {
      chars_[static_cast<std::size_t>(i)] = static_cast<char>('0' + d % 10);
      d /= 10;
    }
  }

  int count() const { return count_; }
  // Digits from .. to - 1 onto the text.
  void push(NumberText& text, int from, int to) const {
    for (int i = from; i < to; ++i) text.push(chars_[static_cast<std::size_t>(i)]);
  }

 private:
  static int digitCount(std::uint64_t d) {
    int n = 1;
    while (d >= 10) {
      d /= 10;
      ++n;
    }
    return n;
  }

  int count_;
  std::array<char, 20> chars_{};
};

// D * 10^e without an exponent part: the digits then zeros, the digits with a
// point among them, or a point, zeros and the digits.
void pushPlainForm(NumberText& text, const DigitChars& digits, int e) {
  const int n = digits.count();
  if (e >= 0) {
    digits.push(text, 0, n);
    for (int i = 0; i < e; ++i) text.push('0');
  } else if (e > -n) {
    digits.push(text, 0, n + e);
    text.push('.');
    digits.push(text, n + e, n);
  } else {
    text.push('.');
    for (int i = 0; i < -(n + e); ++i) text.push('0');
    digits.push(text, 0, n);
  }
}

// D * 10^e as one digit, the point and the others, the exponent letter, its sign
// and two digits.
void pushExponentForm(NumberText& text, const DigitChars& digits, int e, char exponentLetter) {
  const int n = digits.count();
  digits.push(text, 0, 1);
  if (n > 1) {
    text.push('.');
    digits.push(text, 1, n);
  }
  text.push(exponentLetter);
  const int x = e + n - 1;
  text.push(x >= 0 ? '+' : '-');
  const int magnitude = x >= 0 ? x : -x;
  text.push(static_cast<char>('0' + magnitude / 10));
  text.push(static_cast<char>('0' + magnitude % 10));
}

}  // namespace

NumberText numberText(MbfDouble value, NumberKind kind) {
  const auto [precision, exponentLetter] = formatOf(kind);
  NumberText text;
  text.push(!value.isZero() && mbf::isNegative(value) ? '-' : ' ');
  const RoundedDigits rounded = roundedDigits(value, precision);
  const DigitChars digits(rounded.digits);
  // The plain form when it has at most P digits before the point (n + e <= P) and
  // its last digit at most P places after it (e >= -P).
  if (rounded.exponent >= -precision && digits.count() + rounded.exponent <= precision) {
    pushPlainForm(text, digits, rounded.exponent);
  } else {
    pushExponentForm(text, digits, rounded.exponent, exponentLetter);
  }
  return text;
}

}  // namespace closeout
