#include "numbers/mbf_double.h"

#include <algorithm>
#include <utility>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

// Past this gap the smaller operand changes nothing, not even the rounding.
constexpr int kLargestGapThatCounts = kSignificandBits;  // 56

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

  // Order the operands by exponent byte.
  MbfDouble larger = x;
  MbfDouble smaller = y;
  if (exponentOf(smaller) > exponentOf(larger)) std::swap(larger, smaller);
  const int gap = exponentOf(larger) - exponentOf(smaller);

  if (gap > kLargestGapThatCounts) return {larger};

  // Align the smaller operand to the larger one in the working form; the bits
  // shifted out survive as the sticky bit 0.
  const bool largerNegative = isNegative(larger);
  int exponent = exponentOf(larger);
  std::uint64_t a = significandOf(larger) << kGuardBits;
  std::uint64_t b = significandOf(smaller) << kGuardBits;
  if (gap > 0) {
    const bool lost = (b & ((std::uint64_t{1} << gap) - 1)) != 0;
    b = (b >> gap) | (lost ? 1u : 0u);
  }

  bool negative = largerNegative;
  std::uint64_t sum = 0;
  if (largerNegative == isNegative(smaller)) {
    sum = a + b;
    if (sum < a) {  // carry out of bit 63
      sum = (sum >> 1) | (sum & 1) | (std::uint64_t{1} << 63);
      ++exponent;
    }
  } else {
    if (a == b) return {MbfDouble{}};  // exact cancellation
    if (b > a) {
      std::swap(a, b);
      negative = !negative;
    }
    sum = a - b;
    const int shift = std::countl_zero(sum);
    sum <<= shift;
    exponent -= shift;
  }

  // Underflow to zero, rounding, overflow and encoding.
  return roundAndPack(negative, exponent, sum);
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
    constexpr std::uint64_t kSignInWord = std::uint64_t{1} << kSignBitInWord;
    return v.isZero() ? std::uint64_t{0} : wordOf(v) & ~kSignInWord;
  };
  const std::uint64_t xKey = key(x);
  const std::uint64_t yKey = key(y);
  if (xKey == yKey) return std::weak_ordering::equivalent;
  const bool xLarger = xKey > yKey;
  return (xLarger != xNegative) ? std::weak_ordering::greater : std::weak_ordering::less;
}

std::int16_t int16FromField(std::span<const std::uint8_t, 2> field) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(field[0] | (field[1] << 8)));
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
