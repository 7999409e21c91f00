#include "numbers/mbf_single.h"

#include <bit>

#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

MbfSingle fromWord(std::uint32_t w) {
  MbfSingle x;
  for (auto& b : x.bytes) {
    b = static_cast<std::uint8_t>(w);
    w >>= 8;
  }
  return x;
}

// A magnitude of at most 24 bits is held exactly: its leading 1 moves up to the
// hidden bit, and the exponent byte makes up for the move.
MbfSingle fromMagnitude(bool negative, std::uint32_t magnitude) {
  if (magnitude == 0) return MbfSingle{};
  const int top = static_cast<int>(std::bit_width(magnitude)) - 1;
  const std::uint32_t significand = magnitude << (kSingleStoredMantissaBits - top);
  // significand * 2^(exponent - kSingleScaleOffset) = magnitude
  const auto exponent =
      static_cast<std::uint32_t>(kSingleScaleOffset - kSingleStoredMantissaBits + top);
  return fromWord((exponent << kSingleExponentShift) |
                  (static_cast<std::uint32_t>(negative) << kSingleSignBitInWord) |
                  (significand & kSingleStoredMantissaMask));
}

}  // namespace

MbfSingle MbfSingle::fromInt16(std::int16_t value) {
  const std::int32_t wide = value;
  return fromMagnitude(wide < 0, static_cast<std::uint32_t>(wide < 0 ? -wide : wide));
}

MbfSingle MbfSingle::fromUInt16(std::uint16_t value) { return fromMagnitude(false, value); }

std::weak_ordering MbfSingle::compare(MbfSingle x, MbfSingle y) {
  // Widening keeps the value, so the 8-byte comparison decides.
  return MbfDouble::compare(x.widen(), y.widen());
}

}  // namespace closeout
