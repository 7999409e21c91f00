// The layout rules of the Console on the screen: zones, the fit rule, the wrap
// after column W, end of line, scrolling of rows 1 to 24 and the clear, at both
// widths. Every case runs against a MemoryTerminal, and after every operation the
// Console's picture must agree with what was drawn and flushed.
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/terminal_memory.h"
#include "support/terminal_scripts.h"

namespace closeout {
namespace {

using testing::MemoryTerminal;

using testing::wholeNumber;

// The Console on a MemoryTerminal of the given width.
struct Bench {
  // Constructing the Console already draws a clear, which StartTest checks, so the log is emptied
  // here. Tests that compare the whole log then see only the output of their own calls.
  explicit Bench(int columns) : terminal(columns), console(terminal) { terminal.clearLog(); }

  // Must stay declared before console: members are built in declaration order whatever the
  // initializer list says, and the Console is built on a terminal that has to exist already.
  // Destruction runs in reverse, so the Console goes first.
  MemoryTerminal terminal;
  Console console;
};

using Step = std::function<void(Console&)>;

// The returned step holds its own copies of the item and separator. The case tables build these
// from temporaries that are gone long before a test runs the step, so a capture by reference would
// dangle.
Step text(const std::string& item, ItemSeparator separator = ItemSeparator::None) {
  return [item, separator](Console& c) { c.printText(item, separator); };
}
// Printed as a Single, the number carries a blank on both sides that counts towards its length: 53
// becomes " 53 ", four characters, so "text", 53, "text" leaves the cursor in column 13.
Step single(std::int64_t value, ItemSeparator separator = ItemSeparator::None) {
  return [value, separator](Console& c) {
    c.printNumber(wholeNumber(value), NumberKind::Single, separator);
  };
}
// Same path as single() but with the Integer kind. The values 1 to 4 take three characters each,
// 12 in all, which puts the cursor in column 13.
Step integer(std::int64_t value, ItemSeparator separator = ItemSeparator::None) {
  return [value, separator](Console& c) {
    c.printNumber(wholeNumber(value), NumberKind::Integer, separator);
  };
}
Step endLine() {
  return [](Console& c) { c.endLine(); };
}
// Goes around the fit rule that text() is subject to. After 78 characters on an 80-column row,
// "abcd" is split here into "ab" and "cd", while text() moves it whole to the next row.
Step screenWrite(const std::string& bytes) {
  return [bytes](Console& c) { c.screenWrite(bytes); };
}
Step screenNewLine() {
  return [](Console& c) { c.screenNewLine(); };
}
Step clearScreen() {
  return [](Console& c) { c.clearScreen(); };
}
// The count must not be negative, since the cast to an unsigned size would turn it into an
// enormous one. Zero gives an empty list.
std::vector<Step> repeat(int times, const Step& step) {
  return std::vector<Step>(static_cast<std::size_t>(times), step);
}

// Lets one case mix single steps with generated runs such as repeat() and errorLine(). The order
// of the parts is the order of execution. Elements of an initializer list are const, so the steps
// are copied, not moved.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

std::string times(int count, std::string_view piece) {
  std::string result;
  for (int i = 0; i < count; ++i) result += piece;
  return result;
}

// Works for blank and empty rows too: the search then returns npos, adding 1 wraps it to 0, and
// the erase removes everything. For "ab  " the last non-blank is at index 1, so the erase starts
// at 2.
std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The generic error line of the error trap, one print sequence.
std::vector<Step> errorLine(int number, int step) {
  // Five separate items, so the fit rule can break the line between any two of them. With 61 and
  // 258 the lengths are 16 + 4 + 13 + 5 = 38, and the last item of 4 would reach 42, so at width
  // 40 only " ***" moves to the next row.
  return {text("  *** ERROR No. "), single(number), text(" AT LINE No. "), single(step),
          text(" ***", ItemSeparator::NewLine)};
}

std::vector<Step> numberedLines(int count) {
  std::vector<Step> steps;
  for (int i = 1; i <= count; ++i)
    steps.push_back(text("line " + std::to_string(i), ItemSeparator::NewLine));
  return steps;
}
std::vector<std::string> numberedRows(int first, int last) {
  std::vector<std::string> rows;
  for (int i = first; i <= last; ++i) rows.push_back("line " + std::to_string(i));
  return rows;
}

struct LayoutCase {
  const char* name;
  int columns;
  std::vector<Step> steps;
  // Rows from row 1 on, trailing blanks dropped; the rows not listed are blank.
  std::vector<std::string> rows;
  // Counted from 1, like the column below, and taken after the last step. A row filled exactly to
  // its last column has already wrapped, so 80 characters at width 80 leave the cursor at row 2,
  // column 1, and a following end of line moves it to row 3.
  int cursorRow;
  int cursorColumn;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. The width is printed as well because several names are used once for each width.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name << " at " << c.columns; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, GivesThePictureOfTheRules) {
  const LayoutCase& c = GetParam();
  Bench bench(c.columns);
  // Stops the case at once on a wrong width, since every expected row and cursor position depends
  // on it.
  ASSERT_EQ(bench.console.screen().width(), c.columns);
  for (const Step& step : c.steps) {
    step(bench.console);
    // Comparing inside the loop makes a mismatch show up at the step that caused it, before a
    // later scroll or clear can wipe out the evidence.
    testing::expectSamePicture(bench.console.screen(), bench.terminal);
  }
  const ScreenModel& screen = bench.console.screen();
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    // Rows beyond the listed ones are expected to be empty, so text left behind by a scroll or a
    // clear fails the case. The listed ones are trimmed because trimmedRow() drops trailing blanks
    // from the screen's side, and a table entry such as " * " would otherwise never match.
    const std::string expected = row <= static_cast<int>(c.rows.size())
                                     ? trimmed(c.rows[static_cast<std::size_t>(row - 1)])
                                     : "";
    EXPECT_EQ(testing::trimmedRow(screen, row), expected) << "row " << row;
  }
  EXPECT_EQ(screen.cursorRow(), c.cursorRow);
  EXPECT_EQ(screen.cursorColumn(), c.cursorColumn);
}

// One character too many for the number that follows it: 77 + 4 for " 53 " is 81, so the number
// moves to row 2. The case with 76 characters reaches exactly 80 and stays.
const std::string k77(77, 'x');

// Most limits are tested from both sides. At width 80, 26 marks of three characters take 78
// columns and the 27th would need 81, so it starts row 2. In the case that wraps on row 24, "top"
// and 22 line ends bring the cursor to row 24; filling that row scrolls once, which drops "top"
// and moves the z row up to row 23.
INSTANTIATE_TEST_SUITE_P(
    Screen, LayoutTest,
    ::testing::Values(
        LayoutCase{"two empty zone items then a text",
                   80,
                   {text("", ItemSeparator::Zone), text("", ItemSeparator::Zone), text("T")},
                   {std::string(28, ' ') + "T"},
                   1,
                   30},
        LayoutCase{"two empty zone items then a text",
                   40,
                   {text("", ItemSeparator::Zone), text("", ItemSeparator::Zone), text("T")},
                   {"", "T"},
                   2,
                   2},
        LayoutCase{"one empty zone item then a text",
                   80,
                   {text("", ItemSeparator::Zone), text("T")},
                   {std::string(14, ' ') + "T"},
                   1,
                   16},
        LayoutCase{"one empty zone item then a text",
                   40,
                   {text("", ItemSeparator::Zone), text("T")},
                   {std::string(14, ' ') + "T"},
                   1,
                   16},
        LayoutCase{"27 three-character marks",
                   80,
                   repeat(27, text(" * ")),
                   {times(26, " * "), " * "},
                   2,
                   4},
        LayoutCase{"14 three-character marks",
                   40,
                   repeat(14, text(" * ")),
                   {times(13, " * "), " * "},
                   2,
                   4},
        LayoutCase{
            "41 two-character marks", 80, repeat(41, text("- ")), {times(40, "- "), "- "}, 2, 3},
        LayoutCase{
            "21 two-character marks", 40, repeat(21, text("- ")), {times(20, "- "), "- "}, 2, 3},
        LayoutCase{"26 characters from column 14 to the last, then an end of line",
                   40,
                   {text("", ItemSeparator::Zone), text(std::string(26, 'a')), endLine()},
                   {std::string(14, ' ') + std::string(26, 'a'), ""},
                   3,
                   1},
        LayoutCase{"a text of W characters, then an end of line",
                   80,
                   {text(std::string(80, 'w'), ItemSeparator::NewLine)},
                   {std::string(80, 'w'), ""},
                   3,
                   1},
        LayoutCase{"a text of W characters, then an end of line",
                   40,
                   {text(std::string(40, 'w'), ItemSeparator::NewLine)},
                   {std::string(40, 'w'), ""},
                   3,
                   1},
        LayoutCase{"text, Single 53, text",
                   80,
                   {text("text"), single(53), text("text")},
                   {"text 53 text"},
                   1,
                   13},
        LayoutCase{"text, Single 1330, text",
                   80,
                   {text("text"), single(1330), text("text")},
                   {"text 1330 text"},
                   1,
                   15},
        LayoutCase{"Integers 1 to 4 are three characters each",
                   80,
                   {integer(1), integer(2), integer(3), integer(4)},
                   {" 1  2  3  4 "},
                   1,
                   13},
        LayoutCase{"a number is fitted with its trailing blank (Single 53 at c = 77)",
                   80,
                   {text(k77), single(53)},
                   {k77, " 53 "},
                   2,
                   5},
        LayoutCase{"a number is fitted with its trailing blank (Single 0 at c = 78)",
                   80,
                   {text(std::string(78, 'x')), single(0)},
                   {std::string(78, 'x'), " 0 "},
                   2,
                   4},
        LayoutCase{"a number that fits exactly stays (Single 53 at c = 76)",
                   80,
                   {text(std::string(76, 'x')), single(53)},
                   {std::string(76, 'x') + " 53 "},
                   2,
                   1},
        LayoutCase{"a text that fits exactly stays",
                   40,
                   {text(std::string(30, 'x')), text(std::string(10, 'y'))},
                   {std::string(30, 'x') + std::string(10, 'y')},
                   2,
                   1},
        LayoutCase{"a text one longer than the rest starts the next row",
                   40,
                   {text(std::string(30, 'x')), text(std::string(11, 'y'))},
                   {std::string(30, 'x'), std::string(11, 'y')},
                   2,
                   12},
        LayoutCase{"an item longer than the line starts at c = 0 and wraps",
                   80,
                   {text("xxxxx"), text(std::string(100, 'y'))},
                   {"xxxxx", std::string(80, 'y'), std::string(20, 'y')},
                   3,
                   21},
        LayoutCase{"an item longer than the line at c = 0 wraps on the same row",
                   40,
                   {text(std::string(100, 'y'))},
                   {std::string(40, 'y'), std::string(40, 'y'), std::string(20, 'y')},
                   3,
                   21},
        LayoutCase{"an end of line at c = 0 leaves an empty row",
                   80,
                   {text("a", ItemSeparator::NewLine), endLine(), text("b")},
                   {"a", "", "b"},
                   3,
                   2},
        LayoutCase{"screenNewLine ends the screen line",
                   80,
                   {text("a"), screenNewLine(), screenNewLine(), text("b")},
                   {"a", "", "b"},
                   3,
                   2},
        LayoutCase{"the generic error line",
                   80,
                   errorLine(52, 30),
                   {"  *** ERROR No.  52  AT LINE No.  30  ***", ""},
                   2,
                   1},
        LayoutCase{"the 42-character error line breaks before its last item",
                   40,
                   errorLine(61, 258),
                   {"  *** ERROR No.  61  AT LINE No.  258 ", " ***"},
                   3,
                   1},
        LayoutCase{"a message after marks is fitted item by item",
                   80,
                   join({repeat(20, text(" * ")), errorLine(52, 30)}),
                   {times(20, " * ") + "  *** ERROR No.  52 ", " AT LINE No.  30  ***"},
                   3,
                   1},
        LayoutCase{"a message item that does not fit after marks starts the next row",
                   80,
                   join({repeat(22, text(" * ")), errorLine(52, 30)}),
                   {times(22, " * "), "  *** ERROR No.  52  AT LINE No.  30  ***"},
                   3,
                   1},
        LayoutCase{"30 lines scroll rows 1 to 24 and leave row 25 blank", 80, numberedLines(30),
                   numberedRows(8, 30), 24, 1},
        LayoutCase{"30 lines scroll rows 1 to 24 and leave row 25 blank", 40, numberedLines(30),
                   numberedRows(8, 30), 24, 1},
        LayoutCase{"the wrap on row 24 scrolls",
                   40,
                   join({{text("top", ItemSeparator::NewLine)},
                         repeat(22, endLine()),
                         {text(std::string(40, 'z'))}}),
                   {"",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    std::string(40, 'z'),
                    ""},
                   24,
                   1},
        LayoutCase{"CR and LF written on the screen end the line",
                   80,
                   {screenWrite("ab\rcd\nef")},
                   {"ab", "cd", "ef"},
                   3,
                   3},
        LayoutCase{"screenWrite has no fit rule",
                   80,
                   {text(std::string(78, 'x')), screenWrite("abcd")},
                   {std::string(78, 'x') + "ab", "cd"},
                   2,
                   3},
        LayoutCase{"printText has the fit rule",
                   80,
                   {text(std::string(78, 'x')), text("abcd")},
                   {std::string(78, 'x'), "abcd"},
                   2,
                   5},
        LayoutCase{"a clear blanks everything and homes the cursor",
                   80,
                   join({numberedLines(30), {text("gone"), clearScreen(), text("X")}}),
                   {"X"},
                   1,
                   2}));

// The zone separator from every interesting column: blanks to the next zone, or
// an end of line with no blanks when the next zone would have fewer than 14
// columns left.
struct ZoneCase {
  int columns;
  // Counted from 0 and equal to the number of characters printed before the separator. It has to
  // stay below columns, or the text itself would wrap before the separator is handled.
  int startColumn;
  // Blanks written, or -1 for an end of line.
  int blanks;
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
  *out << c.columns << "Columns_From" << c.startColumn;
}

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {};

// Text and separator go through a single printText() call, and the log is compared whole, so stray
// blanks before an end of line fail the test even though they could not be seen in the picture.
TEST_P(ZoneTest, MovesToTheNextZoneOrEndsTheLine) {
  const ZoneCase& c = GetParam();
  Bench bench(c.columns);
  const std::string start(static_cast<std::size_t>(c.startColumn), 'x');
  bench.console.printText(start, ItemSeparator::Zone);
  if (c.blanks < 0) {
    EXPECT_EQ(bench.terminal.log(), start + "\n");
    EXPECT_EQ(bench.console.screen().cursorRow(), 2);
    EXPECT_EQ(bench.console.screen().printColumn(), 0);
  } else {
    EXPECT_EQ(bench.terminal.log(), start + std::string(static_cast<std::size_t>(c.blanks), ' '));
    EXPECT_EQ(bench.console.screen().cursorRow(), 1);
    // printColumn() counts from 0, unlike cursorColumn(). From column 13 with one blank it must be
    // 14, the start of the next zone.
    EXPECT_EQ(bench.console.screen().printColumn(), c.startColumn + c.blanks);
  }
  testing::expectSamePicture(bench.console.screen(), bench.terminal);
}

// Zones start at every multiple of 14. At width 80, column 55 moves to 56, which leaves 24
// columns, but column 56 would move to 70, which leaves only 10, so the line ends. At width 40 the
// change comes at column 14, because the zone at 28 would have 12 columns left.
INSTANTIATE_TEST_SUITE_P(
    Screen, ZoneTest,
    ::testing::Values(ZoneCase{80, 0, 14}, ZoneCase{80, 1, 13}, ZoneCase{80, 13, 1},
                      ZoneCase{80, 14, 14}, ZoneCase{80, 27, 1}, ZoneCase{80, 42, 14},
                      ZoneCase{80, 55, 1}, ZoneCase{80, 56, -1}, ZoneCase{80, 60, -1},
                      ZoneCase{80, 69, -1}, ZoneCase{80, 70, -1}, ZoneCase{80, 79, -1},
                      ZoneCase{40, 0, 14}, ZoneCase{40, 13, 1}, ZoneCase{40, 14, -1},
                      ZoneCase{40, 20, -1}, ZoneCase{40, 39, -1}));

TEST(WidthTest, IsFortyOnlyForAFortyColumnDisplay) {
  struct Case {
    int displayColumns;
    int width;
  };
  // The neighbours 39 and 41 show that the comparison is exact and not a threshold. Zero and
  // widths above 80 give 80 as well.
  for (const Case& c :
       {Case{40, 40}, Case{80, 80}, Case{0, 80}, Case{39, 80}, Case{41, 80}, Case{132, 80}}) {
    Bench bench(c.displayColumns);
    EXPECT_EQ(bench.console.screen().width(), c.width) << c.displayColumns;
  }
}

// Builds the terminal and Console directly because Bench would erase the very log entry under
// test.
TEST(StartTest, ClearsTheScreenAndHomesTheCursor) {
  MemoryTerminal terminal(80);
  Console console(terminal);
  EXPECT_EQ(terminal.log(), "<clear>");
  // No flush is requested here, so the constructor itself must have flushed its clear.
  EXPECT_FALSE(terminal.unflushed());
  EXPECT_EQ(console.screen().cursorRow(), 1);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  console.releaseTerminal();
  EXPECT_EQ(terminal.releases(), 1);
}

// CR and LF are left out because they end the line. A tab produces no blanks, and an escape byte
// is dropped like the others.
TEST(ControlByteTest, OtherControlBytesLeaveTheScreenAlone) {
  Bench bench(80);
  // The length of 7 is given explicitly because the final byte is NUL, where a plain C string
  // would end. The literal is split after \x07 because a hexadecimal escape takes in every hex
  // digit that follows, and the letter c is one.
  bench.console.screenWrite(
      std::string("a\tb\x07"
                  "c\x1b\0",
                  7));
  EXPECT_EQ(testing::trimmedRow(bench.console.screen(), 1), "abc");
  // Three of the seven bytes are printable, so the cursor stands in column 4; a dropped byte must
  // not advance it.
  EXPECT_EQ(bench.console.screen().cursorColumn(), 4);
}

}  // namespace
}  // namespace closeout
