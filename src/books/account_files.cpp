#include "books/account_files.h"

#include "files/run_error.h"
#include "numbers/parse_number.h"

namespace closeout {
namespace {

constexpr std::int16_t kHighestPeriodValue = 255;

}  // namespace

std::string accountFileName(std::string_view dataDrive, std::string_view baseName,
                            std::string_view extension) {
  std::string name(dataDrive);
  name += ':';
  name += baseName;
  name += extension;
  return name;
}

NumberResult<std::int16_t> headerInteger(std::string_view text) {
  NumberResult<MbfDouble> number = parseNumber(text);
  if (number.overflow) return NumberResult<std::int16_t>::overflowed();
  return roundToInt16(number.value);
}

PeriodSlots periodSlots(std::int16_t periodValue) {
  if (periodValue < 0 || periodValue > kHighestPeriodValue) {
    throw RunError(error::kIllegalFunctionCall);
  }
  int period = (periodValue >= 1 && periodValue <= kPeriods) ? periodValue : 1;
  return {period, {amountSlot(1, period), amountSlot(2, period), amountSlot(3, period)}};
}

}  // namespace closeout
