// What a close-out must leave in the books, worked out with exact arithmetic from
// the rules of the roll-up, independently of the run's own number routines.
#pragma once

#include <array>

#include "numbers/mbf_double.h"

namespace closeout::testing {

// The period total of an account whose bucket record holds `amounts`, for the
// slots that `period` (1..4) selects: the amounts cleaned (range, then near zero),
// added as (first + second) + third, the total cleaned, with the zero bytes the
// original program stores.
MbfDouble expectedPeriodTotal(const std::array<MbfDouble, 12>& amounts, int period);
// One amount as the roll-up cleans it before adding: beyond +-1E8 the range's
// zero, then strictly within the near-zero bounds the near-zero zero.
MbfDouble expectedCleanedAmount(const MbfDouble& amount);

// The three cleaning zeros and the zero of a cleared slot.
inline constexpr MbfDouble kNearZeroZero{{0, 0, 0, 0, 0, 0, 0x23, 0}};
inline constexpr MbfDouble kBelowRangeZero{{0, 0, 0, 0, 0, 0, 0xbe, 0}};
inline constexpr MbfDouble kAboveRangeZero{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
inline constexpr MbfDouble kClearedSlot = kAboveRangeZero;

}  // namespace closeout::testing
