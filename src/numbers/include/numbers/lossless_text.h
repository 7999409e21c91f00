// Two text forms of an 8-byte number that lose nothing, for tools that show and
// edit stored amounts: the exact decimal value and the eight bytes in hex. Unlike
// numberText, which rounds to 16 digits as the screen shows them, each form reads
// back to the very bytes it was made from. These allocate; the run uses neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "numbers/mbf_double.h"

namespace closeout {

// The exact decimal value in full: every non-zero number is a binary fraction, so
// its expansion ends. A "-" for a negative value, the integer part ("0" when it is
// zero), and a point and the fraction digits only when the fraction is not zero,
// never a trailing zero after the point nor an exponent: "1.25", "-0.5", "100",
// "-0.000000059604644775390625". Up to 39 integer and 183 fraction digits.
//
// Every zero prints "0", whatever bytes 0..6 hold; the sign of a zero is one of
// those bytes, so there is no "-0".
std::string exactDecimal(MbfDouble x);

// Whether parseExactDecimal(exactDecimal(x)) gives x's own bytes: true for every
// non-zero number and for the zero of eight zero bytes, false for a zero with any
// other bit set (the exponent byte alone decides it is zero), whose bytes only the
// hex form keeps.
bool exactDecimalIsLossless(MbfDouble x);

// The number of a decimal text that it holds exactly, or nothing. The text is an
// optional "-", one or more digits, and optionally a point followed by one or more
// digits: no blanks, no "+", no exponent, no other byte. Leading zeros and
// trailing fraction zeros change nothing ("001.2500" is 1.25). A value of zero
// (also "-0") gives the eight zero bytes. Nothing when the value is not one that
// an 8-byte number holds exactly: more than 56 significant bits, a fraction that
// is not binary (0.1), a magnitude of 2^127 or more, or one below 2^-128 but not
// zero. For every x, parseExactDecimal(exactDecimal(x)) is x when
// exactDecimalIsLossless(x), and a zero otherwise.
std::optional<MbfDouble> parseExactDecimal(std::string_view text);

// The eight bytes as two lower-case hex digits each, byte 0 first, one blank
// between bytes: "00 00 00 00 00 00 20 81" for 1.25. Any bytes, zeros with junk
// included.
std::string hexBytes(MbfDouble x);

// The bytes of a text in the form of hexBytes, upper-case digits also accepted;
// nothing for any other text (another length, other separators, a non-hex digit).
std::optional<MbfDouble> parseHexBytes(std::string_view text);

}  // namespace closeout
