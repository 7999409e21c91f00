/*
 * Converts between exact GMP rationals, the byte layouts of MbfDouble and MbfSingle, and decimal
 * text. Binary rounding goes through roundMagnitude, which works on a positive magnitude while its
 * callers deal with zero and the sign. exactDecimal supplies the digits that plainDecimal and
 * exactNumberText lay out. The functions share no state, and the rationals passed in must be in
 * lowest terms.
 */
#include "support/exact_number.h"

#include <cstdio>
#include <stdexcept>

namespace closeout::testing {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not a hexadecimal digit");
}

// Blanks are skipped only between pairs, so "1 2" throws. Testing count before each store keeps a
// long text from writing past the array; a short one fails the final count.
template <std::size_t N>
std::array<std::uint8_t, N> bytesFromHex(std::string_view hex) {
  std::array<std::uint8_t, N> bytes{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size() || count == N) throw std::invalid_argument("bad byte string");
    bytes[count++] = static_cast<std::uint8_t>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
    i += 2;
  }
  if (count != N) throw std::invalid_argument("bad byte count");
  return bytes;
}

template <std::size_t N>
std::string hexOfBytes(const std::array<std::uint8_t, N>& bytes) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : " %02x", bytes[i]);
    s += buffer;
  }
  return s;
}

mpz_class pow2(unsigned long n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 2, n);
  return r;
}

// v * 2^n, n of either sign.
mpq_class timesPow2(const mpq_class& v, long n) {
  mpq_class r;
  if (n >= 0) {
    mpq_mul_2exp(r.get_mpq_t(), v.get_mpq_t(), static_cast<unsigned long>(n));
  } else {
    mpq_div_2exp(r.get_mpq_t(), v.get_mpq_t(), static_cast<unsigned long>(-n));
  }
  return r;
}

// floor(log2(v)) for v > 0.
long floorLog2(const mpq_class& v) {
  // The bit lengths alone give the answer or one more than it. For 1/3 they are 1 and 2, so t
  // starts at -1; 1/2 exceeds 1/3 and t drops to -2. A v of 0 would never end the first loop.
  long t = static_cast<long>(mpz_sizeinbase(v.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(v.get_den_mpz_t(), 2));
  while (timesPow2(mpq_class(1), t) > v) --t;
  while (timesPow2(mpq_class(1), t + 1) <= v) ++t;
  return t;
}

// |v| = significand * 2^scale with the significand of exactly `bits` bits, rounded
// to nearest, ties to even.
struct Rounded {
  mpz_class significand;
  long scale;
  long scaleBeforeRounding;
};

Rounded roundMagnitude(const mpq_class& magnitude, int bits) {
  const long scale = floorLog2(magnitude) - (bits - 1);
  const mpq_class scaled = timesPow2(magnitude, -scale);
  mpz_class whole;
  mpz_fdiv_q(whole.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  const mpq_class fraction = scaled - mpq_class(whole);
  const int toHalf = cmp(fraction, mpq_class(1, 2));
  if (toHalf > 0 || (toHalf == 0 && mpz_odd_p(whole.get_mpz_t()))) whole += 1;
  Rounded r{whole, scale, scale};
  // Rounding up can carry into an extra bit. With 3 bits, 7.5 is a tie on the odd 7 and becomes 8,
  // stored as 4 with scale 1; scaleBeforeRounding stays 0.
  if (whole == pow2(static_cast<unsigned long>(bits))) {
    r.significand = pow2(static_cast<unsigned long>(bits - 1));
    r.scale += 1;
  }
  return r;
}

}  // namespace

// The two-argument constructor keeps a and b as given, but GMP arithmetic and comparison expect
// lowest terms, so 2/4 must become 1/2. b must not be zero.
mpq_class ratio(long a, long b) {
  mpq_class r(a, b);
  r.canonicalize();
  return r;
}

MbfDouble doubleFromHex(std::string_view hex) { return MbfDouble{bytesFromHex<8>(hex)}; }
MbfSingle singleFromHex(std::string_view hex) { return MbfSingle{bytesFromHex<4>(hex)}; }
std::string hexOf(const MbfDouble& x) { return hexOfBytes(x.bytes); }
std::string hexOf(const MbfSingle& x) { return hexOfBytes(x.bytes); }

mpq_class exactValue(const MbfDouble& x) {
  // An exponent byte of 0 means zero whatever the other bytes hold. Otherwise the top significand
  // bit is implied and its place in byte 6 carries the sign: exponent 129 with all other bytes 0
  // is 2^55 * 2^-55 = 1.
  const int e = x.bytes[7];
  if (e == 0) return 0;
  mpz_class m = x.bytes[6] & 0x7f;
  for (std::size_t i = 6; i-- > 0;) m = m * 256 + x.bytes[i];
  const mpq_class magnitude = timesPow2(mpq_class(m + pow2(55)), e - 184);
  return (x.bytes[6] & 0x80) != 0 ? mpq_class(-magnitude) : magnitude;
}

mpq_class exactValue(const MbfSingle& x) {
  const int e = x.bytes[3];
  if (e == 0) return 0;
  mpz_class m = x.bytes[2] & 0x7f;
  m = m * 256 + x.bytes[1];
  m = m * 256 + x.bytes[0];
  const mpq_class magnitude = timesPow2(mpq_class(m + pow2(23)), e - 152);
  return (x.bytes[2] & 0x80) != 0 ? mpq_class(-magnitude) : magnitude;
}

mpq_class exactNearest(const mpq_class& v, int significantBits) {
  // Zero has no leading bit for roundMagnitude to find, so it leaves early.
  if (sgn(v) == 0) return 0;
  const Rounded r = roundMagnitude(abs(v), significantBits);
  const mpq_class magnitude = timesPow2(mpq_class(r.significand), r.scale);
  return sgn(v) < 0 ? mpq_class(-magnitude) : magnitude;
}

std::optional<MbfDouble> exactRoundToDouble(const mpq_class& v) {
  if (sgn(v) == 0) return MbfDouble{};
  const Rounded r = roundMagnitude(abs(v), 56);
  // The exponent byte e of a value significand * 2^scale is scale + 184.
  if (r.scaleBeforeRounding + 184 <= 0) return MbfDouble{};
  // The range's upper end is judged after rounding, unlike the lower: a magnitude just under 2^127
  // that rounds up to it gives e = 256 and no value, while one just under 2^-128 has already
  // become zero.
  const long e = r.scale + 184;
  if (e > 255) return std::nullopt;
  MbfDouble x;
  // Removing the implied bit leaves 55 bits, so bit 7 of byte 6 is free for the sign.
  mpz_class stored = r.significand - pow2(55);
  for (int i = 0; i < 7; ++i) {
    x.bytes[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(mpz_class(stored % 256).get_ui());
    stored /= 256;
  }
  if (sgn(v) < 0) x.bytes[6] |= 0x80;
  x.bytes[7] = static_cast<std::uint8_t>(e);
  return x;
}

MbfSingle exactNearestSingle(const mpq_class& v) {
  if (sgn(v) == 0) return MbfSingle{};
  const Rounded r = roundMagnitude(abs(v), 24);
  // Both ends are judged after rounding here, so a value just under 2^-128 that rounds up to it is
  // accepted with e = 1.
  const long e = r.scale + 152;
  if (e <= 0 || e > 255) throw std::out_of_range("outside the single range");
  MbfSingle x;
  mpz_class stored = r.significand - pow2(23);
  for (int i = 0; i < 3; ++i) {
    x.bytes[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(mpz_class(stored % 256).get_ui());
    stored /= 256;
  }
  if (sgn(v) < 0) x.bytes[2] |= 0x80;
  x.bytes[3] = static_cast<std::uint8_t>(e);
  return x;
}

std::optional<MbfDouble> exactReading(bool negative, std::string_view digits,
                                      std::size_t digitsBeforePoint, long exponent) {
  if (digits.empty()) return MbfDouble{};
  const mpz_class bound("1844505522384928768");
  mpz_class n = 0;
  std::size_t taken = 0;
  while (taken < digits.size() && n < bound) n = n * 10 + (digits[taken++] - '0');
  const long takenAfterPoint =
      taken > digitsBeforePoint ? static_cast<long>(taken - digitsBeforePoint) : 0;
  const long leftBeforePoint =
      digitsBeforePoint > taken ? static_cast<long>(digitsBeforePoint - taken) : 0;
  // Digits taken after the point lower the power, and digits left out before it raise it. "125"
  // with one digit before the point gives 125 and k = -2; 25 digits starting with 3 stop after 19,
  // adding 6.
  const long k = exponent - takenAfterPoint + leftBeforePoint;
  const bool inexact = digits.substr(taken).find_first_not_of('0') != std::string_view::npos;

  // This test precedes the one for zero, so a digit 0 with exponent 39 also gives no value.
  if (k > 38) return std::nullopt;
  if (k < -55 || n == 0) return MbfDouble{};
  // A left-out digit means N >= the bound > 2^60, where a fraction of 1/2 lies far
  // below the rounding place and stands for any fraction between 0 and 1.
  mpq_class v = exactNearest(inexact ? mpq_class(n) + mpq_class(1, 2) : mpq_class(n), 56);
  if (negative) v = -v;
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(k < 0 ? -k : k));
  // Powers up to 10^24 fit 56 bits exactly; larger ones are rounded here. Negative k divides by
  // the rounded power, since multiplying by a rounded reciprocal could give other bytes.
  const mpq_class t = exactNearest(mpq_class(power), 56);
  return exactRoundToDouble(k >= 0 ? mpq_class(v * t) : mpq_class(v / t));
}

bool sameResult(const MbfDouble& a, const MbfDouble& b) {
  return a.bytes == b.bytes || (a.isZero() && b.isZero());
}

ExactDecimal exactDecimal(const mpq_class& v) {
  if (sgn(v) == 0) return {"0", 0};
  // v = a / b with b = 2^i * 5^j; v * 10^max(i, j) is an integer.
  mpz_class den = v.get_den();
  long places = 0;
  mpz_class power = 1;
  while (den != 1) {
    // Taking a 2 and a 5 together makes places the larger of the two counts. For 1/40 the
    // denominator goes 40, 4, 2, 1, so places is 3 and the digits are 25.
    if (mpz_divisible_ui_p(den.get_mpz_t(), 10)) {
      den /= 10;
    } else if (mpz_even_p(den.get_mpz_t())) {
      den /= 2;
    } else if (mpz_divisible_ui_p(den.get_mpz_t(), 5)) {
      den /= 5;
    } else {
      throw std::invalid_argument("no terminating decimal expansion");
    }
    ++places;
  }
  mpz_class scaled;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(places));
  scaled = abs(v.get_num()) * power / v.get_den();
  std::string digits = scaled.get_str(10);
  long p = -places;
  // Only integers have zeros to strip, as places is the smallest that works: 1200 becomes "12"
  // with power 2.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++p;
  }
  return {digits, p};
}

std::string plainDecimal(const mpq_class& v) {
  const ExactDecimal expansion = exactDecimal(abs(v));
  std::string digits = expansion.digits;
  if (expansion.power >= 0) {
    if (digits != "0") digits.append(static_cast<std::size_t>(expansion.power), '0');
  } else {
    const auto fraction = static_cast<std::size_t>(-expansion.power);
    // Padding leaves one digit before the point: "25" with power -3 becomes "0025", then "0.025".
    if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
    digits.insert(digits.size() - fraction, ".");
  }
  return sgn(v) < 0 ? "-" + digits : digits;
}

std::string roundedDecimal(const mpq_class& v, int decimals, bool grouped) {
  mpz_class scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // floor(|v| * 10^decimals + 1/2): halves go up, away from zero.
  const mpq_class scaled = abs(v) * mpq_class(scale) + mpq_class(1, 2);
  const mpz_class units = scaled.get_num() / scaled.get_den();
  const mpz_class whole = units / scale;
  std::string digits = whole.get_str();
  if (grouped) {
    // Working from the right keeps the remaining positions valid: 1234567, 1234,567, 1,234,567.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  }
  if (decimals > 0) {
    // The remainder loses its leading zeros, so 28000.05 yields "5" and needs padding to "05".
    std::string places = mpz_class(units % scale).get_str();
    places.insert(0, static_cast<std::size_t>(decimals) - places.size(), '0');
    digits += "." + places;
  }
  return (sgn(v) < 0 && units != 0) ? "-" + digits : digits;
}

std::optional<mpq_class> plainDecimalValue(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string digits(text.substr(0, point));
  const std::string fraction =
      point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
  if (digits.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
  if ((digits + fraction).find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, fraction.size());
  // The point is dropped and made up for by the power: "12.50" is 1250/100, reduced to 25/2. Base
  // 10 is named because GMP's default would read a leading 0 as octal.
  mpq_class v(mpz_class(digits + fraction, 10), power);
  v.canonicalize();
  return negative ? mpq_class(-v) : v;
}

std::optional<MbfDouble> exactlyHeld(const mpq_class& v) {
  if (sgn(v) == 0) return MbfDouble{};
  const std::optional<MbfDouble> nearest = exactRoundToDouble(v);
  // Underflow is caught by the comparison, since the zero it returns differs from v.
  if (!nearest || exactValue(*nearest) != v) return std::nullopt;
  return nearest;
}

std::string exactNumberText(const mpq_class& v, int precision, char exponentLetter) {
  std::string text = sgn(v) < 0 ? "-" : " ";
  const ExactDecimal expansion = exactDecimal(abs(v));
  std::string d = expansion.digits;
  long e = expansion.power;
  if (static_cast<long>(d.size()) > precision) {
    const bool up = d[static_cast<std::size_t>(precision)] >= '5';
    e += static_cast<long>(d.size()) - precision;
    d.resize(static_cast<std::size_t>(precision));
    if (up) {
      // A carry runs left through the nines. At precision 3, 9.996 is cut to "999", becomes
      // "1000", and is stripped to "1" with e = 1, giving 10.
      std::size_t i = d.size();
      while (i > 0 && d[i - 1] == '9') d[--i] = '0';
      if (i == 0) {
        d.insert(d.begin(), '1');
      } else {
        ++d[i - 1];
      }
    }
    while (d.size() > 1 && d.back() == '0') {
      d.pop_back();
      ++e;
    }
  }
  const long n = static_cast<long>(d.size());
  // n + e counts the digits before the point. At precision 7, 12.5 splits into "12" and "5", and
  // 1/4 is written ".25" with no leading 0; 10^10 needs 11 places and takes the exponent form.
  if (e >= -precision && n + e <= precision) {
    if (e >= 0) return text + d + std::string(static_cast<std::size_t>(e), '0');
    if (e > -n) {
      return text + d.substr(0, static_cast<std::size_t>(n + e)) + "." +
             d.substr(static_cast<std::size_t>(n + e));
    }
    return text + "." + std::string(static_cast<std::size_t>(-(n + e)), '0') + d;
  }
  text += d.substr(0, 1);
  if (n > 1) text += "." + d.substr(1);
  const long x = e + n - 1;
  const long magnitude = x >= 0 ? x : -x;
  text += exponentLetter;
  text += x >= 0 ? '+' : '-';
  // The exponent has at least two digits, as in 3E-08.
  if (magnitude < 10) text += '0';
  return text + std::to_string(magnitude);
}

}  // namespace closeout::testing
