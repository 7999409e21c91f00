/*
 * Builds a number text and its known value from the same random draws. randomDecimalText settles
 * sign, digits, point position and exponent first, then hands them to renderDecimalText, which
 * varies only the spelling. Both draw from the caller's generator, so adding or moving a draw
 * changes the texts that a given seed produces.
 */
#include "support/number_texts.h"

#include <array>
#include <string_view>

namespace closeout::testing {

namespace {

// Gives 0 to n - 1; n is the divisor, so it must not be zero.
std::size_t pick(std::mt19937_64& random, std::size_t n) {
  return static_cast<std::size_t>(random() % n);
}

bool chance(std::mt19937_64& random, int percent) {
  return static_cast<int>(random() % 100) < percent;
}

}  // namespace

std::string renderDecimalText(std::mt19937_64& random, const DecimalText& parts, int blankPercent) {
  std::string pieces;  // one character per piece; blanks go between them
  const int sign = static_cast<int>(pick(random, 3));
  if (parts.negative) {
    pieces += '-';
  } else if (sign == 1) {
    pieces += '+';
  }
  // A point before or among the digits has to be written, one after the last digit is optional:
  // 1234 with two digits before the point gives 12.34, with none .1234, and with four a closing
  // point in about 30 of 100 texts.
  const bool point = parts.digitsBeforePoint < parts.digits.size() || chance(random, 30);
  for (std::size_t i = 0; i < parts.digits.size(); ++i) {
    if (point && i == parts.digitsBeforePoint) pieces += '.';
    pieces += parts.digits[i];
  }
  if (point && parts.digitsBeforePoint == parts.digits.size()) pieces += '.';
  // A zero exponent may be left out, or appear as a bare letter, with a plus sign or as zeros
  // only; -7 may come out as E-7, e-07 or D-007.
  if (parts.exponent != 0 || chance(random, 20)) {
    pieces += "EeDd"[pick(random, 4)];
    if (parts.exponent < 0) {
      pieces += '-';
    } else if (chance(random, 30)) {
      pieces += '+';
    }
    const long magnitude = parts.exponent < 0 ? -parts.exponent : parts.exponent;
    if (magnitude != 0 || chance(random, 50)) {
      pieces += std::string(pick(random, 3), '0');
      pieces += std::to_string(magnitude);
    }
  }
  static constexpr std::array<std::string_view, 9> kEndings = {"",   "%",   "#",   "!",  ",5",
                                                               "A1", "\r9", "&H1", "++3"};
  pieces += kEndings[pick(random, kEndings.size())];

  std::string text;
  auto blanks = [&] {
    if (blankPercent > 0 && chance(random, blankPercent)) {
      for (std::size_t n = 1 + pick(random, 2); n > 0; --n) text += " \t\n"[pick(random, 3)];
    }
  };
  for (char c : pieces) {
    blanks();
    text += c;
  }
  blanks();
  return text;
}

DecimalText randomDecimalText(std::mt19937_64& random, const DecimalShape& shape) {
  DecimalText parts;
  parts.negative = chance(random, 50);
  // Both limits can occur. minDigits must not exceed maxDigits, because the subtraction is
  // unsigned.
  const std::size_t count = shape.minDigits + pick(random, shape.maxDigits - shape.minDigits + 1);
  // Styles 0 and 4 keep the digits as drawn.
  const int style = static_cast<int>(pick(random, 5));
  for (std::size_t i = 0; i < count; ++i) {
    char digit = static_cast<char>('0' + pick(random, 10));
    if (style == 1) digit = '9';                                  // carries in every rounding
    if (style == 2 && i > 0 && !chance(random, 10)) digit = '0';  // short significands
    if (style == 3 && i < 3) digit = '0';                         // leading zeros
    parts.digits += digit;
  }
  parts.digitsBeforePoint = pick(random, count + 1);
  if (chance(random, 40)) parts.digitsBeforePoint = count;
  parts.exponent = shape.minExponent +
                   static_cast<long>(pick(random, static_cast<std::size_t>(shape.maxExponent -
                                                                           shape.minExponent + 1)));
  parts.text = renderDecimalText(random, parts, shape.blankPercent);
  return parts;
}

}  // namespace closeout::testing
