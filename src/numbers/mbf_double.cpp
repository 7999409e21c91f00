#include "numbers/mbf_double.h"

#include <algorithm>
#include <utility>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

// Past this gap the smaller operand changes nothing, not even the rounding.
constexpr int kLargestGapThatCounts = kSignificandBits;  // 56

// The two halves of addition, as the signs choose: a holds the larger exponent
// byte, b is gap places lower (0 <= gap <= 56). Each aligns b's significand to a's
// in the working form, its lost bits jammed into bit 0, and combines the two into
// a working significand with its leading 1 in bit 63, for one rounding.
struct Unrounded {
  bool negative;
  int exponent;
  std::uint64_t working;
};

// Same signs: |a| + |b|, with a's sign.
Unrounded addMagnitudes(const Unpacked& a, const Unpacked& b, int gap) {
  const std::uint64_t sigA = a.significand << kGuardBits;
  const std::uint64_t sigB = shiftRightJam(b.significand << kGuardBits, gap);
  std::uint64_t sig = sigA + sigB;
  // A carry out of bit 63 moves the sum one place down, the bit it loses jammed.
  if (sig < sigA) return {a.negative, a.exponent + 1, shiftRightJam(sig, 1) | kWorkingLeadingBit};
  return {a.negative, a.exponent, sig};
}

// Opposite signs: the smaller magnitude from the larger, with the larger's sign.
// Exact cancellation gives an exponent of 0, which rounds to zero.
Unrounded subtractMagnitudes(const Unpacked& a, const Unpacked& b, int gap) {
  std::uint64_t sigA = a.significand << kGuardBits;
  std::uint64_t sigB = shiftRightJam(b.significand << kGuardBits, gap);
  if (sigA == sigB) return {false, 0, 0};
  bool negative = a.negative;
  if (sigB > sigA) {
    std::swap(sigA, sigB);
    negative = !negative;
  }
  const std::uint64_t sig = sigA - sigB;
  // Normalise: the leading 1 back up to bit 63. Only a gap of 0 or 1 can move it
  // by more than one place, and a shift that small loses no bit in the alignment.
  const int shift = std::countl_zero(sig);
  return {negative, a.exponent - shift, sig << shift};
}

}  // namespace

MbfDouble MbfDouble::fromField(std::span<const std::uint8_t, 8> field) {
  MbfDouble x;
  std::copy_n(field.begin(), 8, x.bytes.begin());
  return x;
}

NumberResult<MbfDouble> MbfDouble::add(MbfDouble x, MbfDouble y) {
  // A zero operand gives the other operand's bytes unchanged, x tested first.
  if (x.isZero()) return {y};
  if (y.isZero()) return {x};

  // Unpack, a the operand with the larger exponent byte.
  Unpacked a = unpack(x);
  Unpacked b = unpack(y);
  if (b.exponent > a.exponent) std::swap(a, b);
  const int gap = a.exponent - b.exponent;
  if (gap > kLargestGapThatCounts) return {pack(a.negative, a.exponent, a.significand)};

  const Unrounded r =
      a.negative == b.negative ? addMagnitudes(a, b, gap) : subtractMagnitudes(a, b, gap);
  // Underflow to zero, rounding, overflow and packing.
  return roundAndPack(r.negative, r.exponent, r.working);
}

std::weak_ordering MbfDouble::compare(MbfDouble x, MbfDouble y) {
  const bool xZero = x.isZero();
  const bool yZero = y.isZero();
  if (xZero && yZero) return std::weak_ordering::equivalent;
  const bool xNegative = !xZero && isNegative(x);
  const bool yNegative = !yZero && isNegative(y);
  if (xNegative != yNegative) {
    return xNegative ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Same sign from here on. Without its sign bit the word orders the magnitudes:
  // exponent byte first, then the mantissa; a zero counts as the least of them.
  auto key = [](const MbfDouble& v) {
    return v.isZero() ? std::uint64_t{0} : wordOf(v) & ~kSignInWord;
  };
  const std::uint64_t xKey = key(x);
  const std::uint64_t yKey = key(y);
  if (xKey == yKey) return std::weak_ordering::equivalent;
  const bool xLarger = xKey > yKey;
  return (xLarger != xNegative) ? std::weak_ordering::greater : std::weak_ordering::less;
}

namespace {

constexpr unsigned kByteBits = 8;
constexpr unsigned kLowByte = 0xffU;

}  // namespace

std::int16_t int16FromField(std::span<const std::uint8_t, 2> field) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(field[0] | (field[1] << kByteBits)));
}

std::array<std::uint8_t, 2> int16ToField(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(bits & kLowByte), static_cast<std::uint8_t>(bits >> kByteBits)};
}

NumberResult<std::int16_t> roundToInt16(MbfDouble x) {
  if (x.isZero()) return {0};
  // |x| = significand * 2^-shift; the result is floor(|x| + 1/2).
  const int shift = kScaleOffset - exponentOf(x);
  constexpr int kShiftBelowAQuarter = kSignificandBits + 2;  // |x| < 1/4
  constexpr int kShiftAtOrAbove2To16 = kSignificandBits - 16;
  if (shift < kShiftAtOrAbove2To16) return NumberResult<std::int16_t>::overflowed();
  if (shift >= kShiftBelowAQuarter) return {0};
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t magnitude = (significandOf(x) + half) >> shift;
  if (isNegative(x)) {
    if (magnitude > 32768) return NumberResult<std::int16_t>::overflowed();
    return {static_cast<std::int16_t>(-static_cast<std::int32_t>(magnitude))};
  }
  if (magnitude > 32767) return NumberResult<std::int16_t>::overflowed();
  return {static_cast<std::int16_t>(magnitude)};
}

}  // namespace closeout
