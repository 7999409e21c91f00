// The 8-byte number of the account files in the legacy binary floating-point
// layout, with exact 56-bit addition and comparison.
//
// Bit layout (byte 0 first):
//   bytes 0..5  mantissa bits 47..0, least significant first
//   byte 6      bit 7 sign (1 = negative), bits 6..0 mantissa bits 54..48
//   byte 7      exponent, bias 128; 0 means the value is zero whatever bytes 0..6 hold
// A non-zero value is (-1)^sign * (2^55 + mantissa) * 2^(exponent - 184).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>

namespace closeout {

// The result of a number routine that can overflow, the one failure the number
// formats know; the file layer raises it as the run's error 6.
template <class T>
struct [[nodiscard]] NumberResult {
  T value{};
  bool overflow = false;

  static NumberResult overflowed() { return {T{}, true}; }
};

struct MbfDouble {
  std::array<std::uint8_t, 8> bytes{};

  bool isZero() const { return bytes[7] == 0; }

  // Bytes 0..7 of a record field.
  static MbfDouble fromField(std::span<const std::uint8_t, 8> field);
  // The 8 bytes unchanged, for a left-justified store into an 8-byte field.
  std::array<std::uint8_t, 8> toField() const { return bytes; }

  // x + y rounded to 56 bits, ties to even, or overflow. A zero operand gives the
  // other operand's bytes unchanged (x tested first).
  static NumberResult<MbfDouble> add(MbfDouble x, MbfDouble y);
  // Numeric order; all zeros are equal.
  static std::weak_ordering compare(MbfDouble x, MbfDouble y);
};

// A little-endian two's-complement 16-bit field: the low byte first.
std::int16_t int16FromField(std::span<const std::uint8_t, 2> field);
std::array<std::uint8_t, 2> int16ToField(std::int16_t value);

// Halves away from zero; overflow outside -32768..32767.
NumberResult<std::int16_t> roundToInt16(MbfDouble x);

}  // namespace closeout
