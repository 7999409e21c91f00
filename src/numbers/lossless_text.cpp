#include "numbers/lossless_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "decimal_integer.h"
#include "mbf_bits.h"

namespace closeout {

using namespace mbf;

namespace {

// The largest powers of 2 and 5 that a 32-bit factor or divisor of DecimalInteger holds.
constexpr int kTwosPerStep = 31;
constexpr int kFivesPerStep = 13;  // 5^13 = 1220703125 < 2^32 < 5^14

std::uint32_t powerOf(std::uint32_t base, int n) {
  std::uint32_t p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

void multiplyByPowerOfTwo(DecimalInteger& n, int count) {
  for (; count > 0; count -= kTwosPerStep) {
    n.multiplyAdd(powerOf(2, std::min(count, kTwosPerStep)), 0);
  }
}

void multiplyByPowerOfFive(DecimalInteger& n, int count) {
  for (; count > 0; count -= kFivesPerStep) {
    n.multiplyAdd(powerOf(5, std::min(count, kFivesPerStep)), 0);
  }
}

// Divides n by 5^count when it is a multiple of it; false (n spoilt) otherwise.
bool divideByPowerOfFive(DecimalInteger& n, int count) {
  for (; count > 0; count -= kFivesPerStep) {
    if (n.divide(powerOf(5, std::min(count, kFivesPerStep))) != 0) return false;
  }
  return true;
}

// Divides a non-zero n by the largest power of two that divides it, and gives
// that power's exponent.
int removeFactorsOfTwo(DecimalInteger& n) {
  int twos = 0;
  for (;;) {
    // 2^9 divides the base, so the lowest limb holds n modulo 2^9.
    const std::uint32_t low = n.lowestLimb() % (1u << DecimalInteger::kDigitsPerLimb);
    const int k = low == 0 ? DecimalInteger::kDigitsPerLimb : std::countr_zero(low);
    if (k == 0) return twos;
    n.divide(1u << k);
    twos += k;
  }
}

// The most digits an exactly held value can have: below 2^127, the integer part
// has at most 39; a multiple of 2^-183, the fraction at most 183.
constexpr std::size_t kMostIntegerDigits = 39;
constexpr std::size_t kMostFractionDigits = kScaleOffset - 1;  // 183

// A lambda, not a function: the digit scans inline it.
constexpr auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

}  // namespace

std::string exactDecimal(MbfDouble x) {
  if (x.isZero()) return "0";

  // Unpack: |x| = significand * 2^scale; without its trailing zero bits the
  // significand is odd.
  const Unpacked u = unpack(x);
  const int trailingZeros = std::countr_zero(u.significand);
  const std::uint64_t odd = u.significand >> trailingZeros;
  const int scale = u.exponent - kScaleOffset + trailingZeros;

  // |x| = digits / 10^fractionDigits: an integer for a scale of 0 or more; else
  // odd * 2^scale = odd * 5^-scale / 10^-scale, whose last digit is a 5.
  DecimalInteger n(odd);
  int fractionDigits = 0;
  if (scale >= 0) {
    multiplyByPowerOfTwo(n, scale);
  } else {
    fractionDigits = -scale;
    multiplyByPowerOfFive(n, fractionDigits);
  }
  std::string digits = n.digits();

  // Lay it out: the sign, the integer part ("0" when empty), the point and fraction.
  const auto fraction = static_cast<std::size_t>(fractionDigits);
  if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
  if (fraction > 0) digits.insert(digits.size() - fraction, 1, '.');
  if (u.negative) digits.insert(0, 1, '-');
  return digits;
}

bool exactDecimalIsLossless(MbfDouble x) { return !x.isZero() || wordOf(x) == 0; }

std::optional<MbfDouble> parseExactDecimal(std::string_view text) {
  // The grammar: ["-"] digits ["." digits].
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  std::string_view integerPart = text.substr(0, point);
  std::string_view fractionPart =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (integerPart.empty() || !std::all_of(integerPart.begin(), integerPart.end(), isDigit)) {
    return std::nullopt;
  }
  if (point != std::string_view::npos &&
      (fractionPart.empty() || !std::all_of(fractionPart.begin(), fractionPart.end(), isDigit))) {
    return std::nullopt;
  }

  // Leading and trailing zeros say nothing; past the most digits a held value can
  // have, the value is not held.
  integerPart.remove_prefix(std::min(integerPart.find_first_not_of('0'), integerPart.size()));
  fractionPart.remove_suffix(fractionPart.size() -
                             std::min(fractionPart.find_last_not_of('0') + 1, fractionPart.size()));
  if (integerPart.size() > kMostIntegerDigits || fractionPart.size() > kMostFractionDigits) {
    return std::nullopt;
  }

  // |value| = n / 10^f = n / 5^f / 2^f.
  // The digits of both parts one after another, nine to a step (one limb).
  DecimalInteger n(0);
  n.reserveDigits(integerPart.size() + fractionPart.size());
  std::uint32_t digits = 0;
  std::uint32_t scale = 1;
  for (const std::string_view part : {integerPart, fractionPart}) {
    for (const char c : part) {
      digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
      scale *= 10;
      if (scale == DecimalInteger::kBase) {
        n.multiplyAdd(scale, digits);
        digits = 0;
        scale = 1;
      }
    }
  }
  if (scale != 1) n.multiplyAdd(scale, digits);
  if (n.isZero()) return MbfDouble{};
  const int f = static_cast<int>(fractionPart.size());
  if (!divideByPowerOfFive(n, f)) return std::nullopt;  // not a binary fraction

  // |value| = odd * 2^(twos - f); the odd factor must fit the significand.
  const int twos = removeFactorsOfTwo(n);
  if (n.limbCount() > 2) return std::nullopt;
  const std::uint64_t odd = n.smallValue();
  const auto width = static_cast<int>(std::bit_width(odd));
  if (width > kSignificandBits) return std::nullopt;

  // Pack: the significand with its leading 1 in bit 55, if the exponent byte fits.
  const int lift = kSignificandBits - width;
  const int exponent = twos - f - lift + kScaleOffset;
  if (exponent < 1 || exponent > kMaxExponent) return std::nullopt;
  return pack(negative, exponent, odd << lift);
}

std::string hexBytes(MbfDouble x) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::string text;
  text.reserve(3 * x.bytes.size() - 1);
  for (const std::uint8_t b : x.bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(kHexDigits[b >> 4]);
    text.push_back(kHexDigits[b & 0xf]);
  }
  return text;
}

std::optional<MbfDouble> parseHexBytes(std::string_view text) {
  auto hexDigit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  MbfDouble x;
  if (text.size() != 3 * x.bytes.size() - 1) return std::nullopt;
  for (std::size_t i = 0; i < x.bytes.size(); ++i) {
    const std::size_t at = 3 * i;
    if (i > 0 && text[at - 1] != ' ') return std::nullopt;
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    x.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return x;
}

}  // namespace closeout
