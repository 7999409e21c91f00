#include "files/record_file.h"

#include <gtest/gtest.h>

#include <array>

#include "files/run_error.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"

namespace closeout {
namespace {

using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

using testing::expectRunError;

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFile& openRandom(std::string_view name, std::uint16_t length, std::int16_t slot = 1) {
    fixture.files().open("R", slot, name, length);
    return fixture.files().recordFile(slot, error::kBadFileMode);
  }
  testing::FileFixture fixture;
};

TEST_F(RecordFileTest, MissingFileIsCreatedEmptyAndReadsAsZeroBytes) {
  RecordFile& file = openRandom("B:ACME.KEY", 57);
  std::array<FieldView, 1> whole;
  const std::int16_t widths[] = {57};
  file.mapFields(widths, whole);
  file.readRecord(1);
  EXPECT_EQ(Bytes(whole[0].bytes().begin(), whole[0].bytes().end()), Bytes(57, 0));
  fixture.files().close(1);
  EXPECT_EQ(readBytes(fixture.driveB() / "ACME.KEY"), Bytes{});
}

TEST_F(RecordFileTest, WritingGrowsTheFileByZeroFilledWholeBlocks) {
  RecordFile& file = openRandom("B:ACME.KEY", 57);
  std::array<FieldView, 1> whole;
  const std::int16_t widths[] = {57};
  file.mapFields(widths, whole);
  whole[0].storeLeft(std::string(57, 'x'));
  file.writeRecord(1);
  Bytes expected(128, 0);
  std::fill_n(expected.begin(), 57, 'x');
  EXPECT_EQ(readBytes(fixture.driveB() / "ACME.KEY"), expected);

  // Record 3 is bytes 114 to 170: blocks 0 and 1, the rest of both kept.
  whole[0].storeLeft(std::string(57, 'y'));
  file.writeRecord(3);
  expected.resize(256, 0);
  std::fill_n(expected.begin() + 114, 57, 'y');
  EXPECT_EQ(readBytes(fixture.driveB() / "ACME.KEY"), expected);
}

TEST_F(RecordFileTest, WritingKeepsNeighbouringRecordsInSharedBlocks) {
  Bytes original(300);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i);
  writeBytes(fixture.driveB() / "ACME.AGE", original);
  RecordFile& file = openRandom("B:ACME.AGE", 96);
  std::array<FieldView, 1> whole;
  const std::int16_t widths[] = {96};
  file.mapFields(widths, whole);
  file.readRecord(2);  // bytes 96..191, across blocks 0 and 1
  EXPECT_EQ(whole[0].bytes()[0], 96);
  EXPECT_EQ(whole[0].bytes()[95], 191);
  whole[0].storeLeft(std::string(96, '\xee'));
  file.writeRecord(2);
  Bytes expected = original;
  std::fill_n(expected.begin() + 96, 96, 0xee);
  EXPECT_EQ(readBytes(fixture.driveB() / "ACME.AGE"), expected);  // not extended

  file.readRecord(4);  // bytes 288..383: 12 bytes of the file, then zero bytes
  EXPECT_EQ(whole[0].bytes()[11], 299 % 256);
  EXPECT_EQ(whole[0].bytes()[12], 0);
  EXPECT_EQ(whole[0].bytes()[95], 0);
}

TEST_F(RecordFileTest, RecordNumbersOutsideTheFileFail) {
  RecordFile& file = openRandom("B:ACME.AGE", 96);
  expectRunError(error::kBadRecordNumber, [&] { file.readRecord(0); });
  expectRunError(error::kBadRecordNumber, [&] { file.writeRecord(0); });
  expectRunError(error::kIllegalFunctionCall, [&] { file.readRecord(-1); });
  expectRunError(error::kIllegalFunctionCall, [&] { file.writeRecord(-32768); });
  file.readRecord(32767);  // within the 65536 blocks: reads as zero bytes

  RecordFile& wide = openRandom("B:WIDE", 512, 2);
  wide.readRecord(16384);  // starts at 8,388,096
  expectRunError(error::kIllegalFunctionCall, [&] { wide.readRecord(16385); });
  EXPECT_EQ(readBytes(fixture.driveB() / "ACME.AGE"), Bytes{});
}

TEST_F(RecordFileTest, FieldsAreWindowsOfTheRecordBuffer) {
  RecordFile& file = openRandom("B:ACME.KEY", 57);
  const std::int16_t keyWidths[] = {12, 2, 8, 32, 2, 1};
  std::array<FieldView, 7> fields;
  file.mapFields(keyWidths, fields);
  EXPECT_EQ(fields[3].width(), 32);
  fields[2].storeLeft(std::string_view("A"));
  EXPECT_EQ(fields[2].text(), "A       ");
  fields[2].storeLeft(std::string_view("ABCDEFGHI"));
  EXPECT_EQ(fields[2].text(), "ABCDEFGH");
  fields[5].storeLeft(std::string_view(""));
  EXPECT_EQ(fields[5].text(), " ");
  file.writeRecord(1);
  Bytes onDisk = readBytes(fixture.driveB() / "ACME.KEY");
  EXPECT_EQ(std::string(onDisk.begin() + 14, onDisk.begin() + 22), "ABCDEFGH");
  EXPECT_EQ(onDisk[56], ' ');

  const std::int16_t oneMore[] = {12, 2, 8, 32, 2, 1, 1};
  expectRunError(error::kFieldOverflow, [&] { file.mapFields(oneMore, fields); });
  EXPECT_EQ(fields[5].width(), 1);  // mapped before the failing width
  const std::int16_t negative[] = {-1};
  expectRunError(error::kIllegalFunctionCall, [&] { file.mapFields(negative, fields); });

  // A number read from a field narrower than its format is an illegal function call.
  EXPECT_EQ(int16Of(fields[1]), 0);
  expectRunError(error::kIllegalFunctionCall, [&] { int16Of(fields[5]); });
  expectRunError(error::kIllegalFunctionCall, [&] { numberOf(fields[1]); });
}

TEST_F(RecordFileTest, TwoSlotsOnOneFileSeeEachOthersWrites) {
  RecordFile& first = openRandom("B:ACME.AGE", 96, 1);
  RecordFile& second = openRandom("B:ACME.AGE", 96, 2);
  const std::int16_t widths[] = {96};
  std::array<FieldView, 1> a, b;
  first.mapFields(widths, a);
  second.mapFields(widths, b);
  a[0].storeLeft(std::string_view("written by slot 1"));
  first.writeRecord(5);
  second.readRecord(5);
  EXPECT_EQ(b[0].text().substr(0, 17), "written by slot 1");
}

TEST_F(RecordFileTest, RecordLengthZeroMeans128) {
  RecordFile& file = openRandom("B:X", 0);
  EXPECT_EQ(file.recordLength(), 128);
}

}  // namespace
}  // namespace closeout
