// A non-negative integer of any size in base 10^9, for the exact decimal form of
// an 8-byte number: the exact decimal of 2^-128 has 128 digits, far more than any
// machine word holds. Private to the number routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace closeout::mbf {

class DecimalInteger {
 public:
  // Base 10^9 = 2^9 * 5^9: its limbs print as nine digits each, and the lowest limb
  // alone tells the remainder modulo 2^9.
  static constexpr std::uint32_t kBase = 1'000'000'000;
  static constexpr int kDigitsPerLimb = 9;

  explicit DecimalInteger(std::uint64_t value) {
    for (; value != 0; value /= kBase) limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
  }

  // Room for a value of up to `digits` decimal digits, taken at once.
  void reserveDigits(std::size_t digits) {
    limbs_.reserve((digits + kDigitsPerLimb - 1) / kDigitsPerLimb);
  }

  bool isZero() const { return limbs_.empty(); }
  std::size_t limbCount() const { return limbs_.size(); }
  std::uint32_t lowestLimb() const { return limbs_.empty() ? 0 : limbs_.front(); }

  // *this = *this * factor + addend.
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;  // < 2^62
      limb = static_cast<std::uint32_t>(t % kBase);
      carry = t / kBase;
    }
    for (; carry != 0; carry /= kBase) limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
  }

  // *this = floor(*this / divisor), giving the remainder; divisor >= 1.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      const std::uint64_t t = remainder * kBase + *limb;  // < 2^62
      *limb = static_cast<std::uint32_t>(t / divisor);
      remainder = t % divisor;
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    return static_cast<std::uint32_t>(remainder);
  }

  // The value, when it is below 10^18 (at most two limbs).
  std::uint64_t smallValue() const {
    std::uint64_t v = 0;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) v = v * kBase + *limb;
    return v;
  }

  // The decimal digits without leading zeros; "0" for zero.
  std::string digits() const {
    if (limbs_.empty()) return "0";
    std::string s;
    s.reserve(limbs_.size() * kDigitsPerLimb);
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      std::uint32_t v = *limb;
      char group[kDigitsPerLimb];
      for (int i = kDigitsPerLimb - 1; i >= 0; --i, v /= 10) {
        group[i] = static_cast<char>('0' + v % 10);
      }
      s.append(group, kDigitsPerLimb);
    }
    // The top limb has fewer than nine digits of its own.
    s.erase(0, s.find_first_not_of('0'));
    return s;
  }

 private:
  std::vector<std::uint32_t> limbs_;  // least significant first, no zero limb on top
};

}  // namespace closeout::mbf
