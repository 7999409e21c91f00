// Reading a number held as text, as the legacy runtime's VAL does.
#pragma once

#include <string_view>

#include "numbers/mbf_double.h"

namespace closeout {

// Any byte string is accepted: what does not form a number ends it, a text with
// no number reads as zero. Overflow when the value is beyond the format's range.
NumberResult<MbfDouble> parseNumber(std::string_view text);

// Whether parseNumber takes the whole text as its number: at least one digit, and
// no byte after the number (its type suffix included) but blanks. "12O.50",
// "abc", "-" and "" are not; " 1 2 ", "&HFF" and "1E3" are.
bool isWholeNumber(std::string_view text);

}  // namespace closeout
