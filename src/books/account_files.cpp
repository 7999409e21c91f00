#include "books/account_files.h"

#include "files/run_error.h"

namespace closeout {
namespace {

constexpr int kPeriods = 4;
constexpr std::int16_t kHighestPeriodValue = 255;

}  // namespace

PeriodSlots periodSlots(std::int16_t periodValue) {
  if (periodValue < 0 || periodValue > kHighestPeriodValue) {
    throw RunError(error::kIllegalFunctionCall);
  }
  int period = (periodValue >= 1 && periodValue <= kPeriods) ? periodValue : 1;
  return {period, {period, period + kPeriods, period + 2 * kPeriods}};
}

}  // namespace closeout
