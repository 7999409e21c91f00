// A sum of 8-byte numbers kept without rounding, for reports that add up many
// amounts and must show the true total: a fixed-point number of 128 bits, a
// whole number of 2^-64, below 2^63 in magnitude. Every amount the books hold
// within the roll-up's plausible range (cleaned amounts and period totals) is
// such a number, and so is any sum of a few million of them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "numbers/mbf_double.h"

namespace closeout {

class ExactSum {
 public:
  // Zero.
  ExactSum() = default;

  // Adds x; false, the sum unchanged, when x is not a whole number of 2^-64 or
  // the sum would reach 2^63 in magnitude. Every zero adds nothing.
  [[nodiscard]] bool add(MbfDouble x);
  [[nodiscard]] bool add(const ExactSum& other);

  bool isZero() const { return high_ == 0 && low_ == 0; }
  bool isNegative() const { return (high_ >> 63) != 0; }

  // The exact decimal value as exactDecimal writes a number: "-" for a negative
  // sum, the integer part, a point and the fraction digits only when there are
  // any, no trailing zero: "1.25", "-0.5", "100", "0".
  std::string exactText() const;
  // Rounded half away from zero to `decimals` places (0 to 18), written in full:
  // "28000.25", "-1250.00", "0.50". A sum that rounds to zero has no "-".
  std::string fixedText(int decimals) const;
  // The nearest double, for drawing.
  double approximate() const;

  friend std::strong_ordering operator<=>(const ExactSum& a, const ExactSum& b);
  friend bool operator==(const ExactSum& a, const ExactSum& b) = default;

 private:
  // Two's complement, in units of 2^-64.
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

}  // namespace closeout
