// The bit layouts of the 8- and 4-byte numbers, and the steps that every
// operation producing a new MbfDouble shares: unpacking, the sticky right shift,
// normalising, rounding and packing. Private to the number routines.
//
// The routines follow one plan, step by step: unpack the operands into sign,
// exponent byte and significand (the leading 1 made explicit); work on the
// significand in a wider word, where the bits below the last place of the result
// are kept as guard bits and every bit lost further down is folded into bit 0
// (the sticky bit); normalise the leading 1 back to the top of the word; round
// once, to nearest, ties to even; pack.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "numbers/mbf_double.h"

namespace closeout::mbf {

// The 128-bit unsigned integer of GCC and Clang, for exact products and quotients.
__extension__ typedef unsigned __int128 Uint128;

// ---------------------------------------------------------------------------
// The 8-byte number. Its bytes, byte 0 first, read as one little-endian 64-bit
// word:
//   bits 54..0   the stored mantissa; the leading 1 of the significand is not stored
//   bit 55       the sign, 1 = negative
//   bits 63..56  the exponent byte, bias 128; 0 means zero whatever bits 55..0 hold
// A non-zero value is (-1)^sign * (2^55 + mantissa) * 2^(exponent - 184).
// ---------------------------------------------------------------------------
inline constexpr int kStoredMantissaBits = 55;
inline constexpr int kSignBitInWord = 55;
inline constexpr int kExponentShift = 56;
inline constexpr int kExponentBias = 128;
inline constexpr int kMaxExponent = 255;

inline constexpr int kSignificandBits = kStoredMantissaBits + 1;  // the leading 1 included
inline constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kStoredMantissaBits;
inline constexpr std::uint64_t kStoredMantissaMask = kHiddenBit - 1;
inline constexpr std::uint64_t kSignInWord = std::uint64_t{1} << kSignBitInWord;
// The same fields seen as bytes.
inline constexpr int kExponentByte = kExponentShift / 8;  // 7
inline constexpr int kSignByte = kSignBitInWord / 8;      // 6
inline constexpr std::uint8_t kSignBit = 1u << (kSignBitInWord % 8);

// A non-zero value is significand * 2^(exponent - kScaleOffset), the significand
// holding the leading 1 in bit 55.
inline constexpr int kScaleOffset = kExponentBias + kStoredMantissaBits + 1;  // 184

// MbfDouble::isZero in the public header tests this byte.
static_assert(kExponentByte == 7 && kSignByte == 6 && kSignBit == 0x80);

// ---------------------------------------------------------------------------
// The 4-byte number, as a little-endian 32-bit word:
//   bits 22..0   the stored mantissa
//   bit 23       the sign, 1 = negative
//   bits 31..24  the exponent byte, bias 128; 0 means zero
// A non-zero value is (-1)^sign * (2^23 + mantissa) * 2^(exponent - 152).
// ---------------------------------------------------------------------------
inline constexpr int kSingleStoredMantissaBits = 23;
inline constexpr int kSingleSignBitInWord = 23;
inline constexpr int kSingleExponentShift = 24;
inline constexpr int kSingleExponentBias = 128;

inline constexpr int kSingleSignificandBits = kSingleStoredMantissaBits + 1;
inline constexpr std::uint32_t kSingleHiddenBit = std::uint32_t{1} << kSingleStoredMantissaBits;
inline constexpr std::uint32_t kSingleStoredMantissaMask = kSingleHiddenBit - 1;
inline constexpr int kSingleScaleOffset =
    kSingleExponentBias + kSingleStoredMantissaBits + 1;  // 152

// MbfSingle::isZero in the public header tests byte 3.
static_assert(kSingleExponentShift / 8 == 3);

// Widening puts four zero bytes in front of the 4-byte number (MbfSingle::widen):
// the sign and exponent stay where they are and the mantissa gains 32 low bits,
// which keeps the value only while the two formats line up as stated here.
inline constexpr int kWideningShift = 32;
static_assert(kSingleStoredMantissaBits + kWideningShift == kStoredMantissaBits);
static_assert(kSingleSignBitInWord + kWideningShift == kSignBitInWord);
static_assert(kSingleExponentShift + kWideningShift == kExponentShift);
static_assert(kSingleExponentBias == kExponentBias);
static_assert(kSingleScaleOffset + kWideningShift == kScaleOffset);

// ---------------------------------------------------------------------------
// The working form of a significand while it is being rounded: a 64-bit word with
// the leading 1 in bit 63, the 56 bits of the result above 8 guard bits, bit 0
// also standing for every bit lost further down (sticky), so a value that is not
// exactly halfway between two results is never taken for a tie.
// ---------------------------------------------------------------------------
inline constexpr int kGuardBits = 64 - kSignificandBits;
inline constexpr std::uint64_t kGuardMask = (std::uint64_t{1} << kGuardBits) - 1;
inline constexpr std::uint64_t kHalfway = std::uint64_t{1} << (kGuardBits - 1);
inline constexpr std::uint64_t kWorkingLeadingBit = std::uint64_t{1} << 63;
// A working significand w with bit 63 set stands for w * 2^(exponent - kWorkingOffset).
inline constexpr int kWorkingOffset = kScaleOffset + kGuardBits;  // 192

// a shifted right by distance places, with bit 0 set when any bit shifted out was
// set ("jamming"), so that the result still tells an exact value from an inexact
// one. A distance of the word's width or more leaves only that bit. For the
// unsigned integer types, Uint128 included.
template <class Unsigned>
constexpr Unsigned shiftRightJam(Unsigned a, int distance) {
  constexpr int kWidth = 8 * static_cast<int>(sizeof(Unsigned));
  if (distance >= kWidth) return static_cast<Unsigned>(a != 0);
  const Unsigned lost = a & ((Unsigned{1} << distance) - 1);
  return (a >> distance) | static_cast<Unsigned>(lost != 0);
}

// ---------------------------------------------------------------------------
// Reading and writing the 8-byte word.
// ---------------------------------------------------------------------------
inline std::uint64_t wordOf(const MbfDouble& x) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::bit_cast<std::uint64_t>(x.bytes);
  } else {
    std::uint64_t w = 0;
    for (auto b = x.bytes.rbegin(); b != x.bytes.rend(); ++b) w = (w << 8) | *b;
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

// A non-zero 8-byte number taken apart.
struct Unpacked {
  bool negative;
  int exponent;               // the exponent byte, 1..255
  std::uint64_t significand;  // 56 bits, bit 55 set
};

inline Unpacked unpack(const MbfDouble& x) {
  const std::uint64_t w = wordOf(x);
  return {(w & kSignInWord) != 0, static_cast<int>(w >> kExponentShift),
          (w & kStoredMantissaMask) | kHiddenBit};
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
  // Underflow: below the smallest exponent byte every value is zero.
  if (exponent <= 0) return {MbfDouble{}};
  // Round: the guard bits decide, the last kept bit breaks a tie.
  const std::uint64_t guard = working & kGuardMask;
  std::uint64_t significand = working >> kGuardBits;
  if (guard > kHalfway || (guard == kHalfway && (significand & 1) != 0)) {
    ++significand;
    // Rounding up all ones carries into bit 56: 2^56 is 2^55 one place higher.
    if (significand == (kHiddenBit << 1)) {
      significand >>= 1;
      ++exponent;
    }
  }
  // Overflow, then pack.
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
    // Up to 64 bits: shift the leading 1 up to bit 63, nothing is lost.
    const auto low = static_cast<std::uint64_t>(m);
    const int shift = std::countl_zero(low);
    return {exponent - shift, low << shift};
  }
  // More than 64 bits: 1..64 bits fall below bit 0 and survive as the sticky bit.
  const int drop = 64 - std::countl_zero(high);
  return {exponent + drop, static_cast<std::uint64_t>(shiftRightJam(m, drop))};
}

}  // namespace closeout::mbf
