/*
 * Recomputes a period total in three stages: cleans the twelve amounts, adds the three that belong
 * to the period, and cleans the sum with the tests in the opposite order. Comparisons use exact
 * rationals, but results stay MbfDouble so the bytes of the chosen zero survive.
 */
#include "support/close_out_oracle.h"

#include <stdexcept>

#include "support/exact_number.h"

namespace closeout::testing {
namespace {

// 10737418 * 2^-30, the single nearest to 0.01.
const mpq_class& nearZeroBound() {
  static const mpq_class bound = mpq_class(10737418) / mpq_class(mpz_class(1) << 30);
  return bound;
}

}  // namespace

MbfDouble expectedCleanedAmount(const MbfDouble& x) {
  mpq_class v = exactValue(x);
  MbfDouble result = x;
  if (v < -100000000) {
    result = kBelowRangeZero;
  } else if (v > 100000000) {
    result = kAboveRangeZero;
  }
  // The value is read again from result, so 200000000 becomes kAboveRangeZero and then, being 0,
  // kNearZeroZero.
  mpq_class w = exactValue(result);
  if (w > -nearZeroBound() && w < nearZeroBound()) result = kNearZeroZero;
  return result;
}

namespace {

// Addition with its zero and exponent-gap rules; the sum rounded exactly.
MbfDouble added(const MbfDouble& x, const MbfDouble& y) {
  if (x.bytes[7] == 0) return y;
  if (y.bytes[7] == 0) return x;
  int gap = int{x.bytes[7]} - int{y.bytes[7]};
  // At a gap of 57 the smaller operand is under half the larger's last bit.
  if (gap > 56) return x;
  if (gap < -56) return y;
  std::optional<MbfDouble> sum = exactRoundToDouble(exactValue(x) + exactValue(y));
  if (!sum) throw std::overflow_error("a period total cannot overflow");
  return *sum;
}

}  // namespace

MbfDouble expectedPeriodTotal(const std::array<MbfDouble, 12>& amounts, int period) {
  std::array<MbfDouble, 12> cleaned;
  for (std::size_t s = 0; s < amounts.size(); ++s) cleaned[s] = expectedCleanedAmount(amounts[s]);
  // Period p sums slots p, p + 4 and p + 8.
  const auto first = static_cast<std::size_t>(period - 1);
  MbfDouble total = added(added(cleaned[first], cleaned[first + 4]), cleaned[first + 8]);
  mpq_class t = exactValue(total);
  // Near zero is tested first here, so a total of 200000000 keeps kAboveRangeZero.
  if (t > -nearZeroBound() && t < nearZeroBound()) return kNearZeroZero;
  if (t < -100000000) return kBelowRangeZero;
  if (t > 100000000) return kAboveRangeZero;
  return total;
}

}  // namespace closeout::testing
