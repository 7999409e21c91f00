// The 4-byte number in the same legacy layout as MbfDouble:
//   bytes 0..1  mantissa bits 15..0, byte 2 bit 7 sign, bits 6..0 mantissa bits 22..16
//   byte 3      exponent, bias 128; 0 means zero
// A non-zero value is (-1)^sign * (2^23 + mantissa) * 2^(exponent - 152).
#pragma once

#include <array>
#include <compare>
#include <cstdint>

#include "numbers/mbf_double.h"

namespace closeout {

struct MbfSingle {
  std::array<std::uint8_t, 4> bytes{};

  bool isZero() const { return bytes[3] == 0; }

  static MbfSingle fromInt16(std::int16_t value);
  static MbfSingle fromUInt16(std::uint16_t value);
  static std::weak_ordering compare(MbfSingle x, MbfSingle y);

  // The MbfDouble of the same value: four zero bytes in front.
  MbfDouble widen() const {
    return MbfDouble{{0, 0, 0, 0, bytes[0], bytes[1], bytes[2], bytes[3]}};
  }
};

}  // namespace closeout
