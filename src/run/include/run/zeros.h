// The zeros the run stores. A zero is known by its exponent byte alone, but the
// original program copied these constants, whose byte 6 differs by where they
// came from; writing the same bytes keeps the books identical to its output.
#pragma once

#include "numbers/mbf_double.h"

namespace closeout {

inline constexpr MbfDouble kZeroNearZero{{0, 0, 0, 0, 0, 0, 0x23, 0}};
inline constexpr MbfDouble kZeroBelowRange{{0, 0, 0, 0, 0, 0, 0xbe, 0}};
// Also the zero of every amount slot that the period advance clears.
inline constexpr MbfDouble kZeroAboveRange{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
inline constexpr MbfDouble kZeroCleared = kZeroAboveRange;

}  // namespace closeout
