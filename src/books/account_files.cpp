/*
 * Joins drive, base name and extension into a file name, and reads header text as a 16-bit
 * integer.
 */
#include "books/account_files.h"

#include "numbers/parse_number.h"

namespace closeout {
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
  // An overflow in parsing ends here, before the rounding to 16 bits.
  if (number.overflow) return NumberResult<std::int16_t>::overflowed();
  return roundToInt16(number.value);
}

}  // namespace closeout
