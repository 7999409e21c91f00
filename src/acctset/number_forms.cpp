#include "number_forms.h"

#include <algorithm>
#include <array>

#include "numbers/number_text.h"
#include "numbers/parse_number.h"

namespace closeout::acctset {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::uint32_t kLimbBase = 1'000'000'000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned integer in base 10^9 limbs, least significant first: just enough
// arithmetic to write a binary fraction out in decimal.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % kLimbBase));
      value /= kLimbBase;
    } while (value != 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kLimbBase);
      carry = product / kLimbBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
      carry /= kLimbBase;
    }
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string limb = std::to_string(limbs_[i]);
      text.append(9 - limb.size(), '0');
      text += limb;
    }
    return text;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

}  // namespace

std::string hexText(std::span<const std::uint8_t> bytes) {
  std::string text(kHexPrefix);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kHexDigits[bytes[i] >> 4U];
    text += kHexDigits[bytes[i] & 0xfU];
  }
  return text;
}

bool isHexText(std::string_view text) { return text.substr(0, kHexPrefix.size()) == kHexPrefix; }

std::optional<std::vector<std::uint8_t>> parseHexText(std::string_view text) {
  if (!isHexText(text)) return std::nullopt;
  text.remove_prefix(kHexPrefix.size());
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

std::string suiteText(MbfDouble value) {
  const NumberText printed = numberText(value, NumberKind::Double);
  const std::string_view text = printed.view();
  return std::string(!text.empty() && text.front() == ' ' ? text.substr(1) : text);
}

std::string exactDecimal(MbfDouble value) {
  if (value.isZero()) return "0";
  const std::array<std::uint8_t, 8>& b = value.bytes;
  std::uint64_t significand = std::uint64_t{1} << 55U;
  for (int i = 0; i < 6; ++i)
    significand |= std::uint64_t{b[static_cast<std::size_t>(i)]} << (8U * static_cast<unsigned>(i));
  significand |= std::uint64_t{b[6] & 0x7fU} << 48U;
  // value = significand * 2^power
  const int power = static_cast<int>(b[7]) - 184;
  Decimal decimal(significand);
  int fractionDigits = 0;
  if (power >= 0) {
    for (int i = 0; i < power; ++i) decimal.multiply(2);
  } else {
    // significand / 2^n = significand * 5^n / 10^n
    for (int i = 0; i < -power; ++i) decimal.multiply(5);
    fractionDigits = -power;
  }
  std::string digits = decimal.digits();
  std::string text = (b[6] & 0x80U) != 0 ? "-" : "";
  if (fractionDigits == 0) return text + digits;
  if (digits.size() <= static_cast<std::size_t>(fractionDigits)) {
    digits.insert(0, static_cast<std::size_t>(fractionDigits) + 1 - digits.size(), '0');
  }
  const std::size_t point = digits.size() - static_cast<std::size_t>(fractionDigits);
  std::string fraction = digits.substr(point);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  text += digits.substr(0, point);
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string losslessText(MbfDouble value) {
  std::string exact = exactDecimal(value);
  const NumberResult<MbfDouble> back = parseNumber(exact);
  if (!back.overflow && back.value.bytes == value.bytes) return exact;
  return hexText(value.bytes);
}

std::optional<MbfDouble> readNumber(std::string_view text, std::string& problem) {
  if (isHexText(text)) {
    const std::optional<std::vector<std::uint8_t>> bytes = parseHexText(text);
    if (!bytes || bytes->size() != 8) {
      problem = "a number in hex takes eight bytes (hex 00 00 00 00 00 00 00 81)";
      return std::nullopt;
    }
    MbfDouble number;
    std::copy(bytes->begin(), bytes->end(), number.bytes.begin());
    return number;
  }
  const NumberResult<MbfDouble> number = parseNumber(text);
  if (number.overflow) {
    problem = "\"" + std::string(text) + "\" is beyond the range of the books' numbers";
    return std::nullopt;
  }
  return number.value;
}

}  // namespace closeout::acctset
