// Exact arithmetic (GMP) that the number routines are checked against. Nothing
// here uses the routines under test: values are taken from the bytes by the
// layout alone, and rounding works on exact rationals.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numbers/mbf_double.h"
#include "numbers/mbf_single.h"

namespace closeout::testing {

// Bytes written as two hexadecimal digits each, first byte first, blanks between.
MbfDouble doubleFromHex(std::string_view hex);
MbfSingle singleFromHex(std::string_view hex);
std::string hexOf(const MbfDouble& x);
std::string hexOf(const MbfSingle& x);

// a / b in lowest terms.
mpq_class ratio(long a, long b);

// The value the bytes stand for; every zero is 0.
mpq_class exactValue(const MbfDouble& x);
mpq_class exactValue(const MbfSingle& x);

// v rounded to the given number of significant bits, to nearest, ties to even,
// with no bound on the exponent.
mpq_class exactNearest(const mpq_class& v, int significantBits);

// The result of rounding an exact value into an MbfDouble: a value below 2^-128
// (before rounding) gives zero, a rounded magnitude of 2^127 or more an overflow
// (no value).
std::optional<MbfDouble> exactRoundToDouble(const mpq_class& v);
// The MbfSingle nearest to v, ties to even; v must lie in the single range.
MbfSingle exactNearestSingle(const mpq_class& v);

// The number a decimal text stands for by the reading rules, worked out from its
// parts with exact arithmetic: the sign, the mantissa digits, how many of them
// stand before the point, and the signed value after the exponent letter. Digits
// go into the digit integer N while the digits taken so far are below
// 1844505522384928768; N is rounded to 56 bits (any non-zero digit left out
// counting as a fraction after it), then multiplied or divided by 10^|k| rounded
// to 56 bits, and the result rounded once more. No value: overflow.
std::optional<MbfDouble> exactReading(bool negative, std::string_view digits,
                                      std::size_t digitsBeforePoint, long exponent);

// Whether the bytes of two results say the same: equal bytes, or both zero.
bool sameResult(const MbfDouble& a, const MbfDouble& b);

// The decimal expansion of v >= 0 as a digit string without leading zeros and a
// power of ten: v = digits * 10^power ("0" and 0 for zero). v must have a
// terminating expansion.
struct ExactDecimal {
  std::string digits;
  long power;
};
ExactDecimal exactDecimal(const mpq_class& v);

// The decimal expansion of v in full as plain text, built from exactDecimal by
// string operations: "-" for a negative value, the integer part ("0" when it is
// zero), then "." and the fraction digits when there are any; "0" for zero.
std::string plainDecimal(const mpq_class& v);

// v rounded half away from zero to `decimals` places, written in full with no
// sign when it rounds to zero ("28000.25", "-1250.00", "0.00"); with `grouped`,
// the integer digits in groups of three separated by commas ("28,000.25").
std::string roundedDecimal(const mpq_class& v, int decimals, bool grouped = false);

// The value of a text of the form [-]digits[.digits], read by GMP; nothing for any
// other text.
std::optional<mpq_class> plainDecimalValue(std::string_view text);

// The bytes that hold v exactly: the eight zero bytes for 0, nothing when rounding
// v into the format would change it (or it overflows or underflows).
std::optional<MbfDouble> exactlyHeld(const mpq_class& v);

// The number text of a value as the console writes it, built from the exact
// decimal expansion by string operations.
std::string exactNumberText(const mpq_class& v, int precision, char exponentLetter);

}  // namespace closeout::testing
