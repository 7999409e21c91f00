// Printing into a file slot: unlimited lines, the zone blanks always written,
// CR LF line ends, the file's own column; the checks of beginFilePrint; and the
// screen operations that bypass a selected file.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "run/slot_print_target.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/terminal_memory.h"
#include "support/terminal_scripts.h"

namespace closeout {
namespace {

using testing::expectRunError;
using testing::MemoryTerminal;
using testing::wholeNumber;

// Prints items through a Console into a text file under slot 1 and checks both sides: the bytes in
// the file and a screen that stays as it was. Each test opens the slot, selects it with
// beginFilePrint, prints, and then reads the file through closedText, which closes the slot first.
// The parameterised test plays lists of Step closures against one expected text and column. The
// tests after it switch between file and screen, or select slots that cannot be printed to.
constexpr ItemSeparator kNone = ItemSeparator::None;
constexpr ItemSeparator kZone = ItemSeparator::Zone;
constexpr ItemSeparator kNewLine = ItemSeparator::NewLine;

using Step = std::function<void(Console&)>;

// The closure holds its own copies of the item and separator, because the steps are built for the
// case table and run later, when these arguments are gone.
Step text(const std::string& item, ItemSeparator separator = kNone) {
  return [item, separator](Console& c) { c.printText(item, separator); };
}
Step number(std::int64_t value, NumberKind kind, ItemSeparator separator = kNone) {
  return
      [value, kind, separator](Console& c) { c.printNumber(wholeNumber(value), kind, separator); };
}
Step endLine() {
  return [](Console& c) { c.endLine(); };
}

class ConsoleFileTest : public ::testing::Test {
 protected:
  // Runs after the console is built on the terminal, so an empty log later means that the printing
  // itself sent nothing to the screen.
  ConsoleFileTest() { terminal.clearLog(); }

  // The text bytes of the closed file under slot 1: everything before the
  // end-of-file byte.
  std::string closedText() {
    // Closing comes first, so the slot can take no more output after this call. A file without an
    // end-of-file byte would come back whole, since substr then gets npos.
    fixture.files().close(1);
    const testing::Bytes bytes = testing::readBytes(fixture.current() / "OUT");
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\x1a'));
  }

  // Prints into the text file under the slot, as the run does: the slot is
  // checked first (52, 54), and the target stays as it was when that fails.
  void beginFilePrint(std::int16_t slot) {
    // A slot that fails its check throws here, before the deque or the console is touched, which
    // is what keeps the earlier target selected.
    SlotPrintTarget target(fixture.files(), slot);
    console.beginTargetPrint(targets.emplace_back(target));
  }

  testing::FileFixture fixture;
  MemoryTerminal terminal{80};
  Console console{terminal};
  // A deque keeps its elements in place when more are added at the end, so a target handed to the
  // console stays valid after later selections.
  std::deque<SlotPrintTarget> targets;
};

struct FileCase {
  const char* name;
  std::vector<Step> steps;
  std::string bytes;
  // The file's column after the steps.
  int column;
};

// GoogleTest finds this function by overload and shows the case name instead of a dump of the
// struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FilePrintTest : public ConsoleFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FilePrintTest, WritesTheItemsIntoTheFile) {
  fixture.files().openOutput(1, "OUT");
  beginFilePrint(1);
  for (const Step& step : GetParam().steps) step(console);
  // The column is read while the slot is still open; closedText on the next line closes it.
  EXPECT_EQ(fixture.files().outputFile(1).column(), GetParam().column);
  EXPECT_EQ(closedText(), GetParam().bytes);
  // Nothing of it on the screen.
  EXPECT_EQ(terminal.log(), "");
  EXPECT_EQ(testing::trimmedRow(console.screen(), 1), "");
  EXPECT_EQ(console.screen().cursorRow(), 1);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
}

const std::string k60(60, 'x');
const std::string k70(70, 'x');
const std::string k200(200, 'x');

// Zones are 14 columns wide. Column 60 is padded with 10 blanks to 70, while column 70 already
// starts a zone and gets 14 more, to 84. After "ab", CR and "c" the column is 1, so 13 blanks lead
// to 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePrintTest,
    ::testing::Values(FileCase{"a Double 53 with a new line",
                               {number(53, NumberKind::Double, kNewLine)},
                               " 53 \r\n",
                               0},
                      FileCase{"the Integers 1 to 4",
                               {number(1, NumberKind::Integer), number(2, NumberKind::Integer),
                                number(3, NumberKind::Integer), number(4, NumberKind::Integer)},
                               " 1  2  3  4 ",
                               12},
                      FileCase{"a zone after two bytes",
                               {text("ab", kZone), text("c")},
                               "ab" + std::string(12, ' ') + "c",
                               15},
                      FileCase{"a zone from column 60 writes blanks",
                               {text(k60, kZone), text("y")},
                               k60 + std::string(10, ' ') + "y",
                               71},
                      FileCase{"a zone from column 70 writes blanks",
                               {text(k70, kZone)},
                               k70 + std::string(14, ' '),
                               84},
                      FileCase{"no fit rule on a file",
                               {text(k200), number(53, NumberKind::Single)},
                               k200 + " 53 ",
                               204},
                      FileCase{"an end of line is CR LF, also twice",
                               {text("a"), endLine(), endLine()},
                               "a\r\n\r\n",
                               0},
                      FileCase{"a CR in a text sets the column to 0",
                               {text("ab\rc", kZone)},
                               "ab\rc" + std::string(13, ' '),
                               14},
                      FileCase{
                          "an empty text writes nothing", {text(""), text("", kNone)}, "", 0}));

TEST_F(ConsoleFileTest, BeginFilePrintChecksTheSlotAndKeepsTheTargetOnFailure) {
  testing::writeBytes(fixture.current() / "IN", testing::bytesOf("line\r\n"));
  fixture.files().openInput(2, "IN");
  fixture.files().openRandom(3, "REC", 128);

  struct Case {
    std::int16_t slot;
    std::uint8_t error;
  };
  // Slot 4 was never opened; slots 2 and 3 are open, but for input and random access, hence the
  // other error.
  const Case cases[] = {
      {4, error::kBadFileNumber}, {2, error::kBadFileMode}, {3, error::kBadFileMode}};

  // From the screen: the screen stays selected.
  for (const Case& c : cases) {
    expectRunError(c.error, [&] { beginFilePrint(c.slot); });
  }
  console.printText("screen", kNone);
  EXPECT_EQ(testing::trimmedRow(console.screen(), 1), "screen");

  // From a file: the file stays selected.
  fixture.files().openOutput(1, "OUT");
  beginFilePrint(1);
  for (const Case& c : cases) {
    expectRunError(c.error, [&] { beginFilePrint(c.slot); });
  }
  console.printText("file", kNone);
  EXPECT_EQ(closedText(), "file");
  EXPECT_EQ(testing::trimmedRow(console.screen(), 1), "screen");
}

TEST_F(ConsoleFileTest, ScreenOperationsGoToTheScreenAndKeepTheFileSelected) {
  fixture.files().openOutput(1, "OUT");
  beginFilePrint(1);
  console.screenWrite("error");
  console.screenNewLine();
  console.printText("one", kNewLine);
  console.clearScreen();
  console.screenWrite("after the clear");
  console.printText("two", kNone);
  EXPECT_EQ(closedText(), "one\r\ntwo");
  EXPECT_EQ(testing::trimmedRow(console.screen(), 1), "after the clear");
  // The 15 characters of "after the clear" start at column 1 and leave the cursor at 16; the
  // file's "one" and "two" do not move it.
  EXPECT_EQ(console.screen().cursorColumn(), 16);
  testing::expectSamePicture(console.screen(), terminal);
}

TEST_F(ConsoleFileTest, BeginScreenPrintSelectsTheScreenAgain) {
  fixture.files().openOutput(1, "OUT");
  beginFilePrint(1);
  console.printText("file", kNone);
  console.beginScreenPrint();
  console.printText("screen", kNewLine);
  EXPECT_EQ(closedText(), "file");
  EXPECT_EQ(testing::trimmedRow(console.screen(), 1), "screen");
  EXPECT_EQ(console.screen().cursorRow(), 2);
}

// The slot is checked again at each print, not only when it is selected: the selection succeeds
// here and the later print raises the error.
TEST_F(ConsoleFileTest, PrintingIntoASlotClosedSinceItWasSelectedFails) {
  fixture.files().openOutput(1, "OUT");
  beginFilePrint(1);
  fixture.files().close(1);
  expectRunError(error::kBadFileNumber, [&] { console.printText("x", kNone); });
}

}  // namespace
}  // namespace closeout
