#include "files/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/memory_files.h"

namespace closeout {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::expectRunError;
using testing::readBytes;
using testing::writeBytes;

class TextFileTest : public ::testing::Test {
 protected:
  // Every line item of a file, until the read that fails with 62.
  std::vector<std::string> linesOf(const Bytes& contents) {
    writeBytes(fixture.current() / "HANDOFF", contents);
    fixture.files().openInput(1, "HANDOFF");
    TextFile& file = fixture.files().inputFile(1);
    std::vector<std::string> lines;
    while (true) {
      try {
        lines.push_back(file.readLine());
      } catch (const RunError& e) {
        EXPECT_EQ(e.number(), error::kInputPastEnd);
        break;
      }
      if (lines.size() > 10) break;
    }
    fixture.files().close(1);
    return lines;
  }

  Bytes written(std::string_view text) {
    fixture.files().openOutput(2, "OUT");
    TextFile& file = fixture.files().outputFile(2);
    for (char c : text) file.writeByte(static_cast<std::uint8_t>(c));
    fixture.files().close(2);
    return readBytes(fixture.current() / "OUT");
  }

  testing::FileFixture fixture;
};

TEST_F(TextFileTest, ReadsLineItems) {
  using Lines = std::vector<std::string>;
  struct Case {
    Bytes contents;
    Lines lines;
  } cases[] = {
      {bytesOf("ACME\r\n\x1a"), {"ACME"}},
      {bytesOf("ACME"), {"ACME"}},
      {{}, {}},
      {bytesOf("\x1a"
               "ACME"),
       {}},
      {bytesOf("\r\nB"), {"", "B"}},
      {bytesOf(" ACME, X\r\n\x1a"), {" ACME, X"}},
      {bytesOf("ACME\n\r\nB\r\n\x1a"), {"ACME\n\r\nB"}},
      // Without an end-of-file byte the zero bytes after the last line end form
      // one more, empty, item.
      {bytesOf("ACME\r\n"), {"ACME", ""}},
      {bytesOf("ACME\n"), {"ACME\n"}},
      {bytesOf("A\rB\rC"), {"A", "B", "C"}},
      {bytesOf(std::string("A\0C\0\r\n\x1a", 7)), {"AC"}},
      {bytesOf("ACME\r\n\x1a"
               "DISK\r\n"),
       {"ACME"}},
      // A CR at the end of the data, and a CR that gives back the byte after it.
      {bytesOf("AB\r\x1a"), {"AB"}},
      {bytesOf("AB\rC\x1a"), {"AB", "C"}},
      // Line feeds and the CR right after them stay in the item; the end of the
      // data after them ends it.
      {bytesOf("A\n\x1a"), {"A\n"}},
      {bytesOf("A\n\r\x1a"), {"A\n\r"}},
      {bytesOf("A\n\n\rX\r\x1a"), {"A\n\n\rX"}},
      // The 255th byte ends the item at once, wherever it falls among line feeds.
      {bytesOf(std::string(254, 'A') + "\nX\x1a"), {std::string(254, 'A') + "\n", "X"}},
      {bytesOf(std::string(253, 'A') + "\n\nQ\x1a"), {std::string(253, 'A') + "\n\n", "Q"}},
      {bytesOf(std::string(253, 'A') + "\n\rZ\x1a"), {std::string(253, 'A') + "\n\r", "Z"}},
      {bytesOf("A" + std::string(300, '\n') + "\x1a"),
       {"A" + std::string(254, '\n'), std::string(46, '\n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.contents.begin(), c.contents.end()));
    EXPECT_EQ(linesOf(c.contents), c.lines);
  }
}

// A line item takes at most 255 bytes of the file, the zero bytes it drops
// included, whatever follows: a file of zero bytes ends every item.
TEST_F(TextFileTest, AnItemEndsOnce255BytesAreTakenZeroBytesIncluded) {
  using Lines = std::vector<std::string>;
  const std::string zeros(255, '\0');
  struct Case {
    std::string contents;
    Lines lines;
  } cases[] = {
      {zeros + "ACME\r\n\x1a", {"", "ACME"}},
      {"A" + std::string(254, '\0') + "B\x1a", {"A", "B"}},
      {"AB" + std::string(253, '\0') + "\r\nC\x1a", {"AB", "", "C"}},
      {std::string(254, '\0') + "\r\nD\x1a", {"", "D"}},
      {std::string(100, 'A') + std::string(155, '\0') + "B\x1a", {std::string(100, 'A'), "B"}},
      {std::string(600, '\0') + "\x1a", {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents.size());
    EXPECT_EQ(linesOf(bytesOf(c.contents)), c.lines);
  }
}

TEST_F(TextFileTest, ZeroBytesFillingTheLastBlockNeverAppear) {
  Bytes block = bytesOf("ACME");
  block.resize(128, 0);
  EXPECT_EQ(linesOf(block), std::vector<std::string>{"ACME"});
}

TEST_F(TextFileTest, LongLinesAreCutAt255Bytes) {
  std::string line(300, 'L');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('A' + i % 26);
  std::vector<std::string> lines = linesOf(bytesOf(line + "\r\n\x1a"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], line.substr(0, 255));
  EXPECT_EQ(lines[1], line.substr(255));
}

TEST_F(TextFileTest, ClosedOutputEndsWithTheEndOfFileByteAndAWholeBlock) {
  Bytes expected = bytesOf("abc\r\n\x1a");
  expected.resize(128, 0);
  EXPECT_EQ(written("abc\r\n"), expected);

  expected.assign(128, 0);
  expected[0] = 0x1a;
  EXPECT_EQ(written(""), expected);

  std::string text127(127, 't');
  expected = bytesOf(text127 + "\x1a");
  EXPECT_EQ(written(text127), expected);

  std::string text128;
  for (int i = 0; i < 128; ++i) text128 += static_cast<char>('!' + i % 90);
  expected = bytesOf(text128);
  expected.push_back(0x1a);
  expected.insert(expected.end(), text128.begin() + 1, text128.end());
  EXPECT_EQ(written(text128), expected);
}

TEST_F(TextFileTest, ColumnCountsPrintableBytesSinceTheLastCarriageReturn) {
  fixture.files().openOutput(2, "OUT");
  TextFile& file = fixture.files().outputFile(2);
  for (char c : std::string("ab\x07")) file.writeByte(static_cast<std::uint8_t>(c));
  EXPECT_EQ(file.column(), 2);
  file.writeByte('\r');
  EXPECT_EQ(file.column(), 0);
  file.writeByte('\n');
  EXPECT_EQ(file.column(), 0);
  for (int i = 0; i < 300; ++i) file.writeByte('x');
  EXPECT_EQ(file.column(), 300 % 256);
}

TEST_F(TextFileTest, AppendContinuesAtTheEndOfFileByte) {
  Bytes old = bytesOf("one\r\n\x1a");
  old.resize(128, 0);
  writeBytes(fixture.current() / "LOG", old);
  fixture.files().openAppend(3, "LOG");
  EXPECT_EQ(fixture.files().find(3)->mode(), OpenMode::Output);
  for (char c : std::string("two\r\n")) {
    fixture.files().outputFile(3).writeByte(static_cast<std::uint8_t>(c));
  }
  fixture.files().close(3);
  Bytes expected = bytesOf("one\r\ntwo\r\n\x1a");
  expected.resize(128, 0);
  EXPECT_EQ(readBytes(fixture.current() / "LOG"), expected);

  // A last block without an end-of-file byte is left as it is.
  Bytes full(128, 'f');
  writeBytes(fixture.current() / "FULL", full);
  fixture.files().open(openModeOfLetter("a"), 3, "FULL", 0);
  fixture.files().outputFile(3).writeByte('g');
  fixture.files().close(3);
  expected = full;
  expected.push_back('g');
  expected.push_back(0x1a);
  expected.insert(expected.end(), full.begin() + 2, full.end());
  EXPECT_EQ(readBytes(fixture.current() / "FULL"), expected);

  fixture.files().open(openModeOfLetter("APPEND"), 3, "NEW", 0);
  fixture.files().close(3);
  EXPECT_EQ(readBytes(fixture.current() / "NEW").size(), 128u);
}

TEST_F(TextFileTest, ReadingAndWritingTheWrongKindOfSlot) {
  expectRunError(error::kBadFileNumber, [&] { fixture.files().inputFile(4); });
  expectRunError(error::kBadFileNumber, [&] { fixture.files().outputFile(4); });
  fixture.files().openOutput(4, "OUT");
  expectRunError(error::kInputPastEnd, [&] { fixture.files().inputFile(4); });
  writeBytes(fixture.current() / "IN", bytesOf("x"));
  fixture.files().openInput(5, "IN");
  expectRunError(error::kBadFileMode, [&] { fixture.files().outputFile(5); });
}

// A close that finds a full buffer writes it first; when that block finds no
// space the close fails with 61 and the slot is free.
TEST(TextFileFaultTest, AFullBufferThatFindsNoSpaceAtCloseIsError61) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty(memory, 1, ENOSPC);
  const DriveMap drives(DriveMap::kDefaultCurrentDrive, {});
  FileTable files(faulty, drives);
  files.openOutput(1, "OUT");
  for (int i = 0; i < 128; ++i) files.outputFile(1).writeByte('x');
  EXPECT_EQ(faulty.writes(), 0);
  expectRunError(error::kDiskFull, [&] { files.close(1); });
  EXPECT_EQ(files.find(1), nullptr);
  EXPECT_TRUE(testing::contentsOf(memory, "./OUT").empty());
}

}  // namespace
}  // namespace closeout
