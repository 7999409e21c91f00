#include "numbers/mbf_single.h"

#include <bit>

namespace closeout {

namespace {

constexpr int kExponentByte = 3;
constexpr int kSignByte = 2;
constexpr std::uint8_t kSignBit = 0x80;
constexpr int kExponentBias = 128;
constexpr int kStoredMantissaBits = 23;
constexpr std::uint32_t kStoredMantissaMask = (std::uint32_t{1} << kStoredMantissaBits) - 1;

// A magnitude of at most 24 bits is held exactly: shift its leading 1 up to bit 23.
MbfSingle fromMagnitude(bool negative, std::uint32_t magnitude) {
  if (magnitude == 0) return MbfSingle{};
  const int top = std::bit_width(magnitude) - 1;
  const std::uint32_t stored = (magnitude << (kStoredMantissaBits - top)) & kStoredMantissaMask;
  MbfSingle r;
  r.bytes[0] = static_cast<std::uint8_t>(stored);
  r.bytes[1] = static_cast<std::uint8_t>(stored >> 8);
  r.bytes[kSignByte] = static_cast<std::uint8_t>((stored >> 16) | (negative ? kSignBit : 0));
  r.bytes[kExponentByte] = static_cast<std::uint8_t>(kExponentBias + 1 + top);
  return r;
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
