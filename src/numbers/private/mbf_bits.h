// The bit layout of the 8-byte number and the one rounding step that every
// operation producing a new MbfDouble shares. Private to the number routines.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "numbers/mbf_double.h"

namespace closeout::mbf {

// The 128-bit unsigned integer of GCC and Clang, for exact products and quotients.
__extension__ typedef unsigned __int128 Uint128;

inline constexpr int kExponentByte = 7;
inline constexpr int kSignByte = 6;
inline constexpr std::uint8_t kSignBit = 0x80;
inline constexpr int kExponentBias = 128;
inline constexpr int kStoredMantissaBits = 55;
inline constexpr int kSignificandBits = 56;  // the stored bits and the leading 1
inline constexpr int kMaxExponent = 255;
inline constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kStoredMantissaBits;
inline constexpr std::uint64_t kStoredMantissaMask = kHiddenBit - 1;

// A non-zero value is significand * 2^(exponent - kScaleOffset), the significand
// holding the leading 1 in bit 55.
inline constexpr int kScaleOffset = kExponentBias + kStoredMantissaBits + 1;  // 184

// While rounding, the significand sits in the upper 56 bits of a 64-bit word and
// the low 8 bits hold what lies below its last place; bit 0 is also set when any
// bit further down was lost ("sticky"), so the value is never taken for a tie.
inline constexpr int kGuardBits = 64 - kSignificandBits;
inline constexpr std::uint64_t kGuardMask = (std::uint64_t{1} << kGuardBits) - 1;
inline constexpr std::uint64_t kHalfway = std::uint64_t{1} << (kGuardBits - 1);
// A working significand w with bit 63 set stands for w * 2^(exponent - kWorkingOffset).
inline constexpr int kWorkingOffset = kScaleOffset + kGuardBits;  // 192

// The 8 bytes read as one little-endian 64-bit word: mantissa in bits 54..0, the
// sign in bit 55, the exponent in bits 63..56.
inline constexpr int kSignBitInWord = 8 * kSignByte + 7;  // 55
inline constexpr int kExponentShift = 8 * kExponentByte;  // 56

inline std::uint64_t wordOf(const MbfDouble& x) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::bit_cast<std::uint64_t>(x.bytes);
  } else {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | x.bytes[i];
    return w;
  }
}

inline MbfDouble fromWord(std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    return MbfDouble{std::bit_cast<std::array<std::uint8_t, 8>>(w)};
  } else {
    MbfDouble x;
    for (auto& b : x.bytes) {
      b = static_cast<std::uint8_t>(w);
      w >>= 8;
    }
    return x;
  }
}

inline bool isNegative(const MbfDouble& x) { return (x.bytes[kSignByte] & kSignBit) != 0; }
inline int exponentOf(const MbfDouble& x) { return x.bytes[kExponentByte]; }

// The 56-bit significand of a non-zero value, leading 1 included.
inline std::uint64_t significandOf(const MbfDouble& x) {
  return (wordOf(x) & kStoredMantissaMask) | kHiddenBit;
}

// Encodes a normal value from its 56-bit significand (bit 55 set) and exponent byte.
inline MbfDouble pack(bool negative, int exponent, std::uint64_t significand) {
  return fromWord((static_cast<std::uint64_t>(exponent) << kExponentShift) |
                  (static_cast<std::uint64_t>(negative) << kSignBitInWord) |
                  (significand & kStoredMantissaMask));
}

// Rounds a working significand (bit 63 set) to 56 bits, to nearest, ties to even,
// and encodes it. An exponent of 0 or less before rounding gives zero; one above
// 255 after rounding is an overflow.
inline NumberResult<MbfDouble> roundAndPack(bool negative, int exponent, std::uint64_t working) {
  if (exponent <= 0) return {MbfDouble{}};
  const std::uint64_t guard = working & kGuardMask;
  std::uint64_t significand = working >> kGuardBits;
  if (guard > kHalfway || (guard == kHalfway && (significand & 1) != 0)) {
    ++significand;
    if (significand == (kHiddenBit << 1)) {
      significand >>= 1;
      ++exponent;
    }
  }
  if (exponent > kMaxExponent) return NumberResult<MbfDouble>::overflowed();
  return {pack(negative, exponent, significand)};
}

// Brings a non-zero 128-bit magnitude m, standing for m * 2^(exponent - kWorkingOffset),
// into a working significand with bit 63 set, folding lost bits into bit 0.
struct Working {
  int exponent;
  std::uint64_t significand;
};

inline Working normalise(Uint128 m, int exponent) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  if (high == 0) {
    const auto low = static_cast<std::uint64_t>(m);
    const int shift = std::countl_zero(low);
    return {exponent - shift, low << shift};
  }
  const int drop = 64 - std::countl_zero(high);  // 1..64 bits fall below bit 0
  const auto kept = static_cast<std::uint64_t>(m >> drop);
  const bool lost = (m & ((Uint128{1} << drop) - 1)) != 0;
  return {exponent + drop, kept | (lost ? 1u : 0u)};
}

}  // namespace closeout::mbf
