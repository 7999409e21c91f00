// The text form of a number, as the screen, the marker file and the AGE header show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numbers/mbf_double.h"

namespace closeout {

// Integer and Single print 7 significant digits with exponent letter E, Double 16 with D.
enum class NumberKind { Integer, Single, Double };

// At most 22 bytes: a sign character, up to 16 digits, a point and a 4-byte exponent.
class NumberText {
 public:
  static constexpr std::size_t kCapacity = 24;

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  void push(char c) { data_[size_++] = c; }

 private:
  char data_[kCapacity] = {};
  std::size_t size_ = 0;
};

// The sign character (blank or "-") and the digits; no trailing blank. Integer and
// Single values are passed widened to MbfDouble, which holds them exactly.
NumberText numberText(MbfDouble value, NumberKind kind);

}  // namespace closeout
