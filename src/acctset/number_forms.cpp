/*
 * Turns the books' numbers and bytes into text and back. Writing and reading are paired:
 * parseHexText takes what hexText gives, and readNumber takes both forms losslessText can give,
 * the exact decimal and the hex bytes. isHexText picks the branch for both readers, so a text that
 * opens with the prefix is read as hex or refused, and is not tried as a decimal.
 */
#include "number_forms.h"

#include <algorithm>
#include <array>
#include <limits>

#include "host/shown_bytes.h"
#include "numbers/lossless_text.h"
#include "numbers/number_text.h"
#include "numbers/parse_number.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

constexpr std::size_t kDigitGroup = 3;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string groupedDigits(std::string text) {
  const std::size_t start = text.starts_with('-') ? 1 : 0;
  // Without a point, find gives npos and min makes the end the whole length.
  const std::size_t end = std::min(text.find('.'), text.size());
  std::string grouped = text.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    // The digits left up to the point decide the comma: in "-1234567.5" six are left at the 2 and
    // three at the 5, giving "-1,234,567.5". The test against start keeps "123456" from becoming
    // ",123,456".
    if (i > start && (end - i) % kDigitGroup == 0) grouped += ',';
    grouped += text[i];
  }
  return grouped + text.substr(end);
}

std::string int16RangeText() {
  return std::to_string(std::numeric_limits<std::int16_t>::min()) + " to " +
         std::to_string(std::numeric_limits<std::int16_t>::max());
}

std::string hexText(std::span<const std::uint8_t> bytes) {
  std::string text(kHexPrefix);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    appendHexDigits(text, bytes[i]);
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
    // A lone digit at the end is refused. In the middle ("8 1") the blank is taken as the second
    // digit and hexValue refuses it. The prefix with nothing after it gives an empty vector, not
    // nullopt.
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
  // A view into printed, which must live until the string is made from it.
  const std::string_view text = printed.view();
  return std::string(text.starts_with(' ') ? text.substr(1) : text);
}

std::string losslessText(MbfDouble value) {
  if (exactDecimalIsLossless(value)) return exactDecimal(value);
  return std::string(kHexPrefix) + hexBytes(value);
}

// Tries the forms from the strictest to the loosest. `problem` is written only where nullopt is
// returned and is left as it was on success.
std::optional<MbfDouble> readNumber(std::string_view text, std::string& problem) {
  if (isHexText(text)) {
    const std::optional<MbfDouble> number = parseHexBytes(text.substr(kHexPrefix.size()));
    if (!number) {
      problem = messageValue(text) +
                " is not eight bytes in hex, two digits each with a blank between "
                "(hex 00 00 00 00 00 00 00 81)";
    }
    return number;
  }
  // The exact decimal value export writes, else a text the suite reads as a
  // number whole, else, when the description asks for it, the suite's own
  // reading of any text.
  if (const std::optional<MbfDouble> exact = parseExactDecimal(text)) return exact;
  const bool lenient = text.substr(0, kSuitePrefix.size()) == kSuitePrefix;
  const std::string_view given = lenient ? text.substr(kSuitePrefix.size()) : text;
  if (!lenient && !isWholeNumber(given)) {
    problem = messageValue(text) + " is not wholly a number (\"" + std::string(kSuitePrefix) +
              "\" before it asks for the suite's own reading, which stops at the first byte "
              "that is not part of a number)";
    return std::nullopt;
  }
  const NumberResult<MbfDouble> number = parseNumber(given);
  // Checked before the value is used, for the lenient form too: "suite " excuses trailing text,
  // not a number out of range.
  if (number.overflow) {
    problem = messageValue(text) + " is beyond the range of the books' numbers";
    return std::nullopt;
  }
  return number.value;
}

}  // namespace closeout::acctset
