// The written forms of the books' numbers and bytes in acctset's reports and
// descriptions: the suite's own print form, the exact decimal value, and the bytes
// in hex for a number whose exact value the suite would not read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/lossless_text.h"
#include "numbers/mbf_double.h"

namespace closeout::acctset {

// "hex " and two hex digits per byte, first byte first, separated by blanks.
inline constexpr std::string_view kHexPrefix = "hex ";
std::string hexText(std::span<const std::uint8_t> bytes);
// The bytes of a hex form (the prefix, then pairs of hex digits, blanks anywhere
// between pairs), or nullopt when the text is not one.
std::optional<std::vector<std::uint8_t>> parseHexText(std::string_view text);
bool isHexText(std::string_view text);

// The integer digits of a number's text ([-]digits[.digits]) grouped by thousands:
// "-1234567.5" is "-1,234,567.5".
std::string groupedDigits(std::string text);

// The range of a 16-bit field, lowest to highest, as a reader is told it.
std::string int16RangeText();

// As the suite prints a double: numberText with its leading blank dropped.
std::string suiteText(MbfDouble value);

// The exact decimal value (numbers/lossless_text.h) when it reads back to the
// same eight bytes, else "hex " and the bytes: a zero whose other bytes are not
// all zero.
std::string losslessText(MbfDouble value);

// A number as a description gives it: "hex " and eight bytes, an exact decimal
// value, a text the suite reads as a number to its last byte (isWholeNumber:
// "1E3", "&HFF", " 1 2 "), or "suite " and any text, read as the suite reads it
// ("suite 12O.50" is 12, "suite abc" 0). Nullopt with `problem` set when it is
// none of them or overflows.
inline constexpr std::string_view kSuitePrefix = "suite ";
std::optional<MbfDouble> readNumber(std::string_view text, std::string& problem);

}  // namespace closeout::acctset
