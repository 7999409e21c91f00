#include "numbers/exact_sum.h"

#include <bit>
#include <cmath>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

__extension__ typedef __int128 Int128;

// A sum counts units of 2^-kFractionBits.
constexpr int kFractionBits = 64;
constexpr Uint128 kFractionMask = (Uint128{1} << kFractionBits) - 1;
// Sums stay strictly within +-2^kLimitBit units.
constexpr int kLimitBit = 127;

Int128 valueOf(std::uint64_t high, std::uint64_t low) {
  return static_cast<Int128>((static_cast<Uint128>(high) << 64) | low);
}

Uint128 magnitudeOf(Int128 v) {
  return v < 0 ? static_cast<Uint128>(0) - static_cast<Uint128>(v) : static_cast<Uint128>(v);
}

// v + w, or false when the sum leaves the range.
bool addWithin(Int128 v, Int128 w, Int128& sum) {
  // Both operands lie within +-2^127, so the sum lies within +-2^128 and the
  // wrapped result of unsigned addition tells the overflow by its sign.
  const Uint128 wrapped = static_cast<Uint128>(v) + static_cast<Uint128>(w);
  const auto result = static_cast<Int128>(wrapped);
  if ((v >= 0) == (w >= 0) && (result >= 0) != (v >= 0)) return false;
  if (magnitudeOf(result) >= (Uint128{1} << kLimitBit)) return false;
  sum = result;
  return true;
}

std::string digitsOf(Uint128 n) {
  if (n == 0) return "0";
  std::string digits;
  while (n != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return digits;
}

}  // namespace

bool ExactSum::add(MbfDouble x) {
  if (x.isZero()) return true;
  const Unpacked u = unpack(x);
  // |x| = significand * 2^(exponent - kScaleOffset) = significand * 2^shift units.
  const int shift = u.exponent - kScaleOffset + kFractionBits;
  Uint128 units = 0;
  if (shift < 0) {
    if (-shift > std::countr_zero(u.significand)) return false;
    units = u.significand >> -shift;
  } else {
    if (shift + kSignificandBits > kLimitBit) return false;
    units = static_cast<Uint128>(u.significand) << shift;
  }
  const Int128 term = u.negative ? -static_cast<Int128>(units) : static_cast<Int128>(units);
  Int128 sum = 0;
  if (!addWithin(valueOf(high_, low_), term, sum)) return false;
  high_ = static_cast<std::uint64_t>(static_cast<Uint128>(sum) >> 64);
  low_ = static_cast<std::uint64_t>(static_cast<Uint128>(sum));
  return true;
}

bool ExactSum::add(const ExactSum& other) {
  Int128 sum = 0;
  if (!addWithin(valueOf(high_, low_), valueOf(other.high_, other.low_), sum)) return false;
  high_ = static_cast<std::uint64_t>(static_cast<Uint128>(sum) >> 64);
  low_ = static_cast<std::uint64_t>(static_cast<Uint128>(sum));
  return true;
}

std::string ExactSum::exactText() const {
  const Uint128 magnitude = magnitudeOf(valueOf(high_, low_));
  std::string text = isNegative() ? "-" : "";
  text += digitsOf(magnitude >> kFractionBits);
  Uint128 fraction = magnitude & kFractionMask;
  if (fraction != 0) text += '.';
  while (fraction != 0) {
    fraction *= 10;
    text += static_cast<char>('0' + static_cast<int>(fraction >> kFractionBits));
    fraction &= kFractionMask;
  }
  return text;
}

std::string ExactSum::fixedText(int decimals) const {
  const Uint128 magnitude = magnitudeOf(valueOf(high_, low_));
  Uint128 whole = magnitude >> kFractionBits;
  Uint128 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // The fraction times 10^decimals: its whole part is the places shown, the bits
  // below decide the rounding (half a unit of the last place and up: away from zero).
  const Uint128 scaled = (magnitude & kFractionMask) * scale;
  Uint128 places = scaled >> kFractionBits;
  if ((scaled & kFractionMask) >= (Uint128{1} << (kFractionBits - 1))) ++places;
  if (places == scale) {
    places = 0;
    ++whole;
  }
  std::string text = (isNegative() && (whole != 0 || places != 0)) ? "-" : "";
  text += digitsOf(whole);
  if (decimals > 0) {
    const std::string shown = digitsOf(places);
    text += '.';
    text += std::string(static_cast<std::size_t>(decimals) - shown.size(), '0') + shown;
  }
  return text;
}

double ExactSum::approximate() const {
  return std::ldexp(static_cast<double>(valueOf(high_, low_)), -kFractionBits);
}

std::strong_ordering operator<=>(const ExactSum& a, const ExactSum& b) {
  return valueOf(a.high_, a.low_) <=> valueOf(b.high_, b.low_);
}

}  // namespace closeout
