// The two display layers behind the Console, driven through the Console: what
// bytes reach the output, in how many writes, and which layer a file descriptor
// gets (a regular file, or a pseudo-terminal of a given width).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "console/console.h"
#include "console/control_sequence_terminal.h"
#include "console/terminal.h"
#include "console/transcript_terminal.h"
#include "host/memory_terminal_device.h"
#include "host/still_clock.h"
#include "support/temp_dir.h"
#include "support/terminal_memory.h"
#include "support/terminal_scripts.h"

namespace closeout {
namespace {

constexpr ItemSeparator kNone = ItemSeparator::None;
constexpr ItemSeparator kZone = ItemSeparator::Zone;
constexpr ItemSeparator kNewLine = ItemSeparator::NewLine;

std::string times(int count, std::string_view piece) {
  std::string result;
  for (int i = 0; i < count; ++i) result += piece;
  return result;
}

std::string position(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

using Step = std::function<void(Console&)>;

struct WriteCase {
  const char* name;
  Step step;
  // 1 for an operation that changes the screen, 0 for one that does not.
  std::size_t writes;
};

// Every operation that changes the screen reaches the display in exactly one
// write, whichever layer it is; the others write nothing.
TEST(TerminalLayerTest, WritesOncePerOperationThatChangesTheScreen) {
  const std::string longText(200, 'y');
  const std::vector<WriteCase> cases = {
      {"a short text", [](Console& c) { c.printText("abc", kNone); }, 1},
      {"a text over three rows", [&](Console& c) { c.printText(longText, kNone); }, 1},
      {"a text with a zone", [](Console& c) { c.printText("abc", kZone); }, 1},
      {"a text with a new line", [](Console& c) { c.printText("abc", kNewLine); }, 1},
      {"a number",
       [](Console& c) { c.printNumber(testing::wholeNumber(53), NumberKind::Single, kNone); }, 1},
      {"an end of line", [](Console& c) { c.endLine(); }, 1},
      {"a screen write with line ends", [](Console& c) { c.screenWrite("a\nb\rc"); }, 1},
      {"a screen new line", [](Console& c) { c.screenNewLine(); }, 1},
      {"a clear", [](Console& c) { c.clearScreen(); }, 1},
      {"selecting the screen", [](Console& c) { c.beginScreenPrint(); }, 0},
      {"an empty text", [](Console& c) { c.printText("", kNone); }, 0},
  };
  for (bool transcript : {false, true}) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (transcript ? " on the transcript" : " on a terminal"));
      MemoryTerminalDevice output;
      std::unique_ptr<Terminal> layer;
      if (transcript) {
        layer = std::make_unique<TranscriptTerminal>(output);
      } else {
        layer = std::make_unique<ControlSequenceTerminal>(output, 80);
      }
      Console console(*layer);
      // 30 rows first, so that the end of line and the wrap scroll as well.
      for (int i = 0; i < 30; ++i) console.printText("row", kNewLine);
      console.printText("start", kNone);
      const std::size_t before = output.writes().size();
      c.step(console);
      EXPECT_EQ(output.writes().size() - before, c.writes);
    }
  }
}

// The clock's reading where a test starts it.
constexpr std::int64_t kStart = 5'000'000'000;

constexpr std::int64_t kFrame = 1'000'000'000 / 30;
constexpr std::int64_t kMillisecond = 1'000'000;

// The bytes without the cursor positions ESC [ row ; column H.
std::string withoutPositions(const std::string& bytes) {
  static const std::regex kPosition("\x1b\\[[0-9]+;[0-9]+H");
  return std::regex_replace(bytes, kPosition, "");
}

// The program's display gathers what the Console's operations draw and writes it
// when an operation comes a frame or more after the last write, and at once on a
// flush and on the release; nothing is lost or reordered on the way.
TEST(PacedTerminalTest, WritesOnceAFrameAndAtOnceWhenFlushedOrReleased) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "on the transcript");
    StillClock clock(kStart);
    MemoryTerminalDevice device(terminal, terminal ? 80 : 0);
    std::unique_ptr<Terminal> paced = makeTerminal(device, clock);
    MemoryTerminalDevice unpaced;
    std::unique_ptr<Terminal> layer;
    if (terminal) {
      layer = std::make_unique<ControlSequenceTerminal>(unpaced, 80);
    } else {
      layer = std::make_unique<TranscriptTerminal>(unpaced);
    }
    Console console(*paced);
    Console reference(*layer);
    auto mark = [&] {
      console.printText(" * ", kNone);
      reference.printText(" * ", kNone);
    };
    auto writes = [&] { return device.writes().size(); };

    console.printText("*** Working ***", kNewLine);
    reference.printText("*** Working ***", kNewLine);
    console.flushScreen();
    std::size_t before = writes();
    EXPECT_GE(before, 1u);
    console.flushScreen();  // nothing left to write
    EXPECT_EQ(writes(), before);

    clock.advance(kFrame - 1);
    mark();
    EXPECT_EQ(writes(), before);
    clock.advance(1);
    mark();  // a frame after the flush: both marks in one write
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(device.writes().back(), " *  * ");

    // A mark every millisecond: one write every 34 marks, the first frame
    // starting at the last write.
    before = writes();
    for (int i = 0; i < 300; ++i) {
      clock.advance(kMillisecond);
      mark();
    }
    EXPECT_EQ(writes() - before, 300u / 34u);

    before = writes();
    mark();
    console.flushScreen();
    EXPECT_EQ(writes(), before + 1);
    mark();
    EXPECT_EQ(writes(), before + 1);
    console.releaseTerminal();
    reference.releaseTerminal();
    EXPECT_EQ(writes(), before + 2);

    if (terminal) {
      // A terminal positions its cursor only when it writes.
      EXPECT_EQ(withoutPositions(device.bytes()), withoutPositions(unpaced.bytes()));
    } else {
      EXPECT_EQ(device.bytes(), unpaced.bytes());
    }
  }
}

TEST(ControlSequenceTerminalTest, StartsWithTheScrollRegionAndAClearedScreen) {
  MemoryTerminalDevice output;
  ControlSequenceTerminal terminal(output, 80);
  Console console(terminal);
  ASSERT_EQ(output.writes().size(), 1u);
  const std::string& start = output.writes()[0];
  EXPECT_NE(start.find("\x1b[1;24r"), std::string::npos) << "scroll region of rows 1 to 24";
  EXPECT_NE(start.find("\x1b[2J"), std::string::npos) << "erase of the whole display";
  EXPECT_NE(start.find("\x1b[0m"), std::string::npos) << "the normal colours";
}

TEST(ControlSequenceTerminalTest, ReleaseResetsTheScrollRegionAndKeepsTheCursor) {
  MemoryTerminalDevice output;
  ControlSequenceTerminal terminal(output, 80);
  Console console(terminal);
  console.printText("first row", kNewLine);
  console.printText("second", kNone);
  const std::size_t before = output.writes().size();
  console.releaseTerminal();
  ASSERT_EQ(output.writes().size(), before + 1);
  // Resetting the region homes the cursor, so it goes back to row 2, column 7.
  EXPECT_EQ(output.writes().back(), "\x1b[r" + position(2, 7));
  console.releaseTerminal();
  EXPECT_EQ(output.writes().size(), before + 1) << "a second release has nothing to do";
  // Drawing again takes the display again.
  console.printText("!", kNone);
  EXPECT_EQ(output.writes().back(), "\x1b[1;24r" + position(2, 7) + "!");
}

TEST(ControlSequenceTerminalTest, PlacesTheCursorItselfAfterTheLastColumn) {
  MemoryTerminalDevice output;
  ControlSequenceTerminal terminal(output, 80);
  Console console(terminal);
  console.printText(std::string(80, 'w'), kNone);
  // The display's own wrap is never used: the cursor goes to row 2 explicitly.
  EXPECT_EQ(output.writes().back(), std::string(80, 'w') + position(2, 1));
}

TEST(ControlSequenceTerminalTest, ScrollsWithALineFeedOnRow24) {
  MemoryTerminalDevice output;
  ControlSequenceTerminal terminal(output, 80);
  Console console(terminal);
  for (int i = 0; i < 23; ++i) console.endLine();
  console.printText("x", kNone);
  console.endLine();
  EXPECT_EQ(output.writes().back(), position(24, 1) + "\n");
}

TEST(ControlSequenceTerminalTest, ShowsBytesOfSeventyFAndAboveAsQuestionMarks) {
  MemoryTerminalDevice output;
  ControlSequenceTerminal terminal(output, 80);
  Console console(terminal);
  console.printText("a\x7f\x9b\xc3\xa9z", kNone);
  EXPECT_EQ(output.writes().back(), "a????z");
}

struct TranscriptCase {
  const char* name;
  std::vector<Step> steps;
  std::string transcript;
};

Step text(const std::string& item, ItemSeparator separator = kNone) {
  return [item, separator](Console& c) { c.printText(item, separator); };
}
Step clear() {
  return [](Console& c) { c.clearScreen(); };
}

class TranscriptTerminalTest : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptTerminalTest, WritesThePrintedRows) {
  MemoryTerminalDevice output;
  TranscriptTerminal terminal(output);
  Console console(terminal);
  EXPECT_EQ(console.screen().width(), 80);
  for (const Step& step : GetParam().steps) step(console);
  console.releaseTerminal();
  EXPECT_EQ(output.bytes(), GetParam().transcript);
}

std::vector<Step> thirtyLines() {
  std::vector<Step> steps;
  for (int i = 1; i <= 30; ++i) steps.push_back(text("l" + std::to_string(i), kNewLine));
  return steps;
}
std::string thirtyLinesText() {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptTerminalTest,
    ::testing::Values(
        TranscriptCase{"nothing printed", {}, ""},
        TranscriptCase{"marks wrap after 26", std::vector<Step>(27, text(" * ")),
                       times(26, " * ") + "\n * "},
        TranscriptCase{"a line of 80 then an end of line",
                       {text(std::string(80, 'w'), kNewLine)},
                       std::string(80, 'w') + "\n\n"},
        TranscriptCase{"zone blanks are written",
                       {text("a", kZone), text("b")},
                       "a" + std::string(13, ' ') + "b"},
        TranscriptCase{
            "a clear in mid-row ends the row", {text("ab"), clear(), text("cd")}, "ab\ncd"},
        TranscriptCase{"a clear at the start of a row adds nothing",
                       {text("ab", kNewLine), clear(), text("cd")},
                       "ab\ncd"},
        TranscriptCase{"scrolling adds nothing", thirtyLines(), thirtyLinesText()},
        TranscriptCase{"control bytes are not printed", {text("a\x1b[2Jb")}, "a[2Jb"},
        TranscriptCase{"bytes of 7F and above are question marks", {text("\xc3\xa9")}, "??"}));

// Which layer a file descriptor gets.

// What the pseudo-terminal passes on, read until it ends with the bytes or a
// few seconds have passed.
std::string readUntil(int fd, std::string_view ending) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bytes.ends_with(ending) && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

TEST(FdTerminalTest, GivesARegularFileTheTranscript) {
  testing::TempDir dir;
  const auto path = dir / "log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    auto device = makeFdTerminalDevice(fd);
    auto clock = makeMonotonicClock();
    auto terminal = makeTerminal(*device, *clock);
    Console console(*terminal);
    EXPECT_EQ(console.screen().width(), 80);
    console.printText("hello", kNewLine);
    console.printText("world", kNone);
    console.releaseTerminal();
  }
  close(fd);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello\nworld");
}

TEST(FdTerminalTest, GivesATerminalControlSequencesAndFortyColumnsOnlyAtForty) {
  struct Case {
    unsigned short columns;
    int width;
  };
  for (const Case& c : {Case{40, 40}, Case{80, 80}, Case{132, 80}, Case{39, 80}}) {
    SCOPED_TRACE(c.columns);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = c.columns;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    std::string shown;
    {
      auto device = makeFdTerminalDevice(slave);
      auto clock = makeMonotonicClock();
      auto terminal = makeTerminal(*device, *clock);
      Console console(*terminal);
      EXPECT_EQ(console.screen().width(), c.width);
      console.printText("hello", kNone);
      console.flushScreen();
      shown = readUntil(master, "hello");
      // Destroying the terminal releases it.
    }
    const std::string released = readUntil(master, position(1, 6));
    close(slave);
    close(master);
    EXPECT_NE(shown.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(shown.find("hello"), std::string::npos);
    EXPECT_EQ(released, "\x1b[r" + position(1, 6));
  }
}

}  // namespace
}  // namespace closeout
