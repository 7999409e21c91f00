/*
 * Decides what the close-out makes of the numbers it reads: header fields, amounts, totals and the
 * current period. The functions keep no state; those that report a halt return a RunStop with the
 * error and the step it belongs to, while periodSlots throws. A period value selects one slot in
 * each of three groups, the amounts there are cleaned and added, and the sum is cleaned once more
 * into the period total.
 */
#include "books/close_out_rules.h"

#include <compare>

#include "files/run_error.h"

namespace closeout {
namespace {

bool below(MbfDouble x, MbfDouble bound) { return std::is_lt(MbfDouble::compare(x, bound)); }
bool above(MbfDouble x, MbfDouble bound) { return std::is_gt(MbfDouble::compare(x, bound)); }
// Both bounds are exclusive: an amount equal to one of them is not near zero.
bool nearZero(MbfDouble x) { return above(x, kLowerNearZero) && below(x, kUpperNearZero); }

// The array index of a slot, which counts from 1.
std::size_t slotIndex(int slot) { return static_cast<std::size_t>(slot - 1); }

// On overflow the number is left empty, so look at the stop before the value.
HeaderNumber readHeaderNumber(std::string_view fieldText, step::Number readingStep) {
  const NumberResult<std::int16_t> read = headerInteger(fieldText);
  if (read.overflow) return {std::nullopt, RunStop{error::kOverflow, readingStep}};
  return {read.value, std::nullopt};
}

std::optional<RunStop> countStop(std::int16_t count, step::Number readingStep) {
  if (count != kCountThatWraps) return std::nullopt;
  return RunStop{error::kIllegalFunctionCall, readingStep};
}

}  // namespace

HeaderNumber readKeyHeaderNumber(std::string_view fieldText) {
  return readHeaderNumber(fieldText, step::kReadKeyHeader);
}
HeaderNumber readBucketRecordCount(std::string_view fieldText) {
  return readHeaderNumber(fieldText, step::kReadAgeHeader);
}
HeaderNumber readCurrentPeriod(std::string_view fieldText) {
  return readHeaderNumber(fieldText, step::kReadAgeHeader);
}

std::optional<RunStop> indexRecordCountStop(std::int16_t indexRecordCount) {
  return countStop(indexRecordCount, step::kReadAccount);
}
std::optional<RunStop> bucketRecordCountStop(std::int16_t bucketRecordCount) {
  return countStop(bucketRecordCount, step::kReadBucketToClear);
}

// Names the first rule that cleanedAmount applies, testing in the same order, so the two must
// change together.
AmountCleaning amountCleaning(MbfDouble amount) {
  if (below(amount, kLowerPlausible)) return AmountCleaning::BelowRange;
  if (above(amount, kUpperPlausible)) return AmountCleaning::AboveRange;
  if (nearZero(amount)) return AmountCleaning::NearZero;
  return AmountCleaning::Kept;
}

MbfDouble cleanedAmount(MbfDouble amount) {
  // The range check's zero then goes through the near-zero check like any amount.
  if (below(amount, kLowerPlausible)) {
    amount = kZeroBelowRange;
  } else if (above(amount, kUpperPlausible)) {
    amount = kZeroAboveRange;
  }
  if (nearZero(amount)) amount = kZeroNearZero;
  return amount;
}

// The checks run in the opposite order to cleanedAmount, so a zero put in by the range check does
// not pass the near-zero check afterwards.
MbfDouble cleanedTotal(MbfDouble total) {
  if (nearZero(total)) total = kZeroNearZero;
  if (below(total, kLowerPlausible)) total = kZeroBelowRange;
  if (above(total, kUpperPlausible)) total = kZeroAboveRange;
  return total;
}

// Negative values and those above kHighestPeriodValue have no slots. Within that range 0, and
// anything past kPeriods, falls back to period 1, so 0 and 1 select the same three slots.
std::optional<PeriodSlots> selectPeriodSlots(std::int16_t periodValue) {
  if (periodValue < 0 || periodValue > kHighestPeriodValue) return std::nullopt;
  const int period = (periodValue >= 1 && periodValue <= kPeriods) ? periodValue : 1;
  return PeriodSlots{period, {amountSlot(1, period), amountSlot(2, period), amountSlot(3, period)}};
}

PeriodSlots periodSlots(std::int16_t periodValue) {
  const std::optional<PeriodSlots> selected = selectPeriodSlots(periodValue);
  if (!selected) throw RunError(error::kIllegalFunctionCall);
  return *selected;
}

MbfDouble periodSum(const BucketAmounts& amounts, const PeriodSlots& selected) {
  const MbfDouble first = cleanedAmount(amounts[slotIndex(selected.slots[0])]);
  const MbfDouble second = cleanedAmount(amounts[slotIndex(selected.slots[1])]);
  const MbfDouble third = cleanedAmount(amounts[slotIndex(selected.slots[2])]);
  // Each cleaned amount lies within the plausible bounds, so neither addition
  // comes near the largest number and the total never overflows.
  const MbfDouble firstTwo = MbfDouble::add(first, second).value;
  return MbfDouble::add(firstTwo, third).value;
}

NumberResult<MbfDouble> periodTotal(const BucketAmounts& amounts, const PeriodSlots& selected) {
  return {cleanedTotal(periodSum(amounts, selected)), false};
}

TotalCleaning totalCleaning(MbfDouble sum) {
  // A zero sum counts as kept; without this line the near-zero test below would claim it.
  if (sum.isZero()) return TotalCleaning::Kept;
  if (nearZero(sum)) return TotalCleaning::NearZero;
  if (below(sum, kLowerPlausible) || above(sum, kUpperPlausible)) return TotalCleaning::BeyondRange;
  return TotalCleaning::Kept;
}

// Tests the roll-up before the clearing, so a period that would stop both is reported at the
// roll-up step. Work that is not done cannot stop the run: with both flags false any period
// passes.
std::optional<RunStop> currentPeriodStop(std::int16_t periodAsRead, bool rollsUpAnAccount,
                                         bool clearsABucketRecord) {
  const std::int16_t rolledUp = periodOfRollUp(periodAsRead);
  if (rollsUpAnAccount && !selectPeriodSlots(rolledUp)) {
    return RunStop{error::kIllegalFunctionCall, step::kSelectPeriodSlots};
  }
  if (clearsABucketRecord && !selectPeriodSlots(nextPeriod(rolledUp))) {
    return RunStop{error::kIllegalFunctionCall, step::kReadBucketToClear};
  }
  return std::nullopt;
}

}  // namespace closeout
