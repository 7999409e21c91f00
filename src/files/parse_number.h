// Reading a number held as text, as the legacy runtime's VAL does.
#pragma once

#include <string_view>

#include "files/mbf_double.h"

namespace closeout {

// Any byte string is accepted: what does not form a number ends it, a text with
// no number reads as zero. Error 6 when the value overflows.
MbfDouble parseNumber(std::string_view text);

}  // namespace closeout
