/*
 * Each script is a fixed run of Console calls, picked by name through runScript(). The scripts
 * share small helpers for repeated marks and the error line, and every number they print is built
 * by wholeNumber(). Rows that must fill the screen exactly take their length from the console's
 * current width. A new script needs both a name in scriptNames() and a branch in runScript().
 */
#include "support/terminal_scripts.h"

#include <algorithm>
#include <bit>
#include <string>

namespace closeout::testing {

namespace {

constexpr ItemSeparator kNone = ItemSeparator::None;
constexpr ItemSeparator kZone = ItemSeparator::Zone;
constexpr ItemSeparator kNewLine = ItemSeparator::NewLine;

// No separator follows a mark, so all of them form one unbroken run and any line break inside it
// comes from the width.
void marks(Console& console, int count, std::string_view mark) {
  for (int i = 0; i < count; ++i) console.printText(mark, kNone);
}

void errorLine(Console& console, int number, int step) {
  console.beginScreenPrint();
  console.printText("  *** ERROR No. ", kNone);
  console.printNumber(wholeNumber(number), NumberKind::Single, kNone);
  console.printText(" AT LINE No. ", kNone);
  console.printNumber(wholeNumber(step), NumberKind::Single, kNone);
  console.printText(" ***", kNewLine);
}

void layout(Console& console) {
  const int width = console.screen().width();
  console.printText("  Working on the accounts", kNewLine);
  // 60 marks of 3 characters make 180, more than two rows of 80, so the run has to wrap.
  marks(console, 60, " * ");
  console.endLine();
  for (std::string_view word : {"one", "two", "three", "four", "five", "six"}) {
    console.printText(word, kZone);
  }
  console.endLine();
  // Empty texts with a zone separator print nothing themselves and test only the move to the next
  // zone.
  console.printText("", kZone);
  console.printText("", kZone);
  console.printText("after two zones", kNewLine);
  console.printText("text", kNone);
  console.printNumber(wholeNumber(53), NumberKind::Single, kNone);
  console.printText("text", kNone);
  console.printNumber(wholeNumber(1330), NumberKind::Single, kNone);
  console.printText("text", kNewLine);
  console.printText(std::string(static_cast<std::size_t>(width), 'w'), kNewLine);
  // 45 marks of 2 characters make 90, so at 80 columns the run passes the row's end, and the error
  // line is started with no line end before it.
  marks(console, 45, "- ");
  errorLine(console, 61, 258);
  console.screenNewLine();
  console.screenWrite("Overflow");
  console.screenWrite(" in line ");
  console.screenWrite("300");
  console.screenNewLine();
}

void scroll(Console& console) {
  for (int i = 1; i <= 40; ++i) {
    console.printText("line", kNone);
    console.printNumber(wholeNumber(i), NumberKind::Integer, kNone);
    console.printText("of the scroll", kZone);
    console.printText("test", kNewLine);
  }
  marks(console, 100, " * ");
  errorLine(console, 52, 30);
}

void corner(Console& console) {
  const auto width = static_cast<std::size_t>(console.screen().width());
  // Starting from an empty screen, 23 short rows leave the cursor at row 24, the last of the text
  // area, for the two full rows that follow.
  for (int i = 1; i <= 23; ++i) {
    console.printText("row", kNone);
    console.printNumber(wholeNumber(i), NumberKind::Integer, kNewLine);
  }
  console.printText(std::string(width, 'e'), kNone);
  console.printText(std::string(width, 'f'), kNone);
  console.printText("end", kNone);
}

void clear(Console& console) {
  for (int i = 0; i < 3; ++i) console.printText("before", kNewLine);
  console.printText("mid-row", kNone);
  // The cursor is still behind "mid-row" here, so the banner shows whether the clear also resets
  // the column.
  console.clearScreen();
  console.printText("*** Done ***", kNewLine);
}

}  // namespace

const std::vector<std::string_view>& scriptNames() {
  static const std::vector<std::string_view> names = {"layout", "scroll", "corner", "clear"};
  return names;
}

bool isScript(std::string_view name) {
  const auto& names = scriptNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name that matches no script prints nothing, so callers that take names from outside check
// isScript() first.
void runScript(std::string_view name, Console& console) {
  if (name == "layout") layout(console);
  if (name == "scroll") scroll(console);
  if (name == "corner") corner(console);
  if (name == "clear") clear(console);
}

// For 53, bits is 6 and the fraction is (53 - 32) * 2^50, which gives byte 6 the value 0x54, byte
// 7 the value 134 and the rest 0. The magnitude must stay below 2^56, or the shift count turns
// negative.
MbfDouble wholeNumber(std::int64_t value) {
  MbfDouble number;
  // Zero has no leading one bit to remove below, so it is left as a default MbfDouble.
  if (value == 0) return number;
  const bool negative = value < 0;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -value : value);
  const int bits = static_cast<int>(std::bit_width(magnitude));
  // The shift brings the leading one to bit 55 and the subtraction drops it, as the layout implies
  // that bit.
  const std::uint64_t fraction = (magnitude << (56 - bits)) - (std::uint64_t{1} << 55);
  for (std::size_t i = 0; i < 6; ++i)
    number.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * i));
  // The sign takes the top bit of byte 6, the place the dropped leading one leaves free.
  number.bytes[6] = static_cast<std::uint8_t>(((fraction >> 48) & 0x7F) | (negative ? 0x80 : 0));
  number.bytes[7] = static_cast<std::uint8_t>(bits + 128);
  return number;
}

}  // namespace closeout::testing
