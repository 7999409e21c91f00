// Print scripts for the terminal tests: what the demo program prints on a real
// terminal, and what the in-process tests print on the other layers. Each mixes
// the items the run prints (banners, progress marks, messages, numbers) so the
// rules of the layout all show on one screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "numbers/mbf_double.h"

namespace closeout::testing {

// layout: zones, marks, numbers, a line of exactly W characters, the error line
//         and the fallback report; fits on one screen at 80 columns.
// scroll: many more rows than the text area holds.
// corner: fills row 24 to its last column twice, so the wrap itself scrolls.
// clear:  a few rows, then a clear in mid-row and the completion banner.
const std::vector<std::string_view>& scriptNames();
bool isScript(std::string_view name);
void runScript(std::string_view name, Console& console);

// A whole number in the 8-byte layout: (2^55 + mantissa) * 2^(exponent - 184).
MbfDouble wholeNumber(std::int64_t value);

}  // namespace closeout::testing
