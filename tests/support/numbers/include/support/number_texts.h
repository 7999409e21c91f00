// Random number texts for the reading tests, put together from known parts so
// that the expected value follows from the parts and not from a second reader.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace closeout::testing {

struct DecimalText {
  bool negative = false;
  std::string digits;                 // the mantissa digits, point left out
  std::size_t digitsBeforePoint = 0;  // digits standing before the point
  long exponent = 0;                  // the signed value after the exponent letter
  std::string text;                   // what the reader gets
};

struct DecimalShape {
  std::size_t minDigits = 1;
  std::size_t maxDigits = 20;
  long minExponent = -60;
  long maxExponent = 40;
  // 0: no blanks; otherwise the chance in 100 of a run of blanks between two characters.
  int blankPercent = 10;
};

// Digits, point, sign, exponent letter in either case, exponent sign and leading
// zeros, blanks (space, tab, line feed) and a harmless ending are chosen at random.
DecimalText randomDecimalText(std::mt19937_64& random, const DecimalShape& shape);

// Puts the parts into a text, with the same random choices of presentation.
std::string renderDecimalText(std::mt19937_64& random, const DecimalText& parts, int blankPercent);

}  // namespace closeout::testing
