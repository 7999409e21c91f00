#include "files/record_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>

#include "files/run_error.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/memory_files.h"
#include "support/scoped_tmpfs.h"

namespace closeout {
namespace {

using testing::Bytes;
using testing::readBytes;
using testing::writeBytes;

using testing::expectRunError;

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFile& openRandom(std::string_view name, std::uint16_t length, std::int16_t slot = 1) {
    fixture.files().openRandom(slot, name, length);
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

// A record file as plain bytes: a read copies the record's bytes (zero bytes
// beyond the end), a write lays the record over the bytes and grows the file to
// a whole number of blocks.
struct ModelFile {
  Bytes bytes;

  Bytes read(std::size_t length, int r) const {
    Bytes record(length, 0);
    std::size_t offset = static_cast<std::size_t>(r - 1) * length;
    for (std::size_t i = 0; i < length && offset + i < bytes.size(); ++i) {
      record[i] = bytes[offset + i];
    }
    return record;
  }
  void write(const Bytes& record, int r) {
    std::size_t offset = static_cast<std::size_t>(r - 1) * record.size();
    std::size_t end = offset + record.size();
    if (bytes.size() < end) bytes.resize((end + 127) / 128 * 128, 0);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
};

// Two slots over an in-memory drive B, counting the host calls.
class RecordTrafficTest : public ::testing::Test {
 protected:
  RecordTrafficTest() { memory.addDirectory("/b"); }

  void open(std::int16_t slot, std::string_view name, std::uint16_t length) {
    files.openRandom(slot, name, length);
    RecordFile& file = files.recordFile(slot, error::kBadFileMode);
    const std::int16_t widths[] = {static_cast<std::int16_t>(length)};
    file.mapFields(widths, std::span(&views[static_cast<std::size_t>(slot)], 1));
  }
  RecordFile& file(std::int16_t slot) { return files.recordFile(slot, error::kBadFileMode); }
  Bytes record(std::int16_t slot) const {
    std::span<const std::uint8_t> bytes = views[static_cast<std::size_t>(slot)].bytes();
    return Bytes(bytes.begin(), bytes.end());
  }
  void store(std::int16_t slot, const Bytes& bytes) {
    views[static_cast<std::size_t>(slot)].storeLeft(std::span(bytes));
  }
  int reads() const { return faulty.callsOf(HostOperation::Read); }
  int writes() const { return faulty.callsOf(HostOperation::Write); }

  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory, Fault{}};
  DriveMap drives{3, {std::nullopt, "/b"}};
  FileTable files{faulty, drives};
  std::array<FieldView, 3> views;
};

Bytes patterned(std::size_t length, int seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::size_t>(seed) * 31 + i);
  return bytes;
}

// The close-out's traffic: read an account, read its bucket record, write the
// account back; then read and write every bucket record. A write right after the
// read of the same record needs no second read, and each write is one host call.
TEST_F(RecordTrafficTest, AWriteAfterTheReadOfItsRecordIsOneHostCall) {
  ModelFile key, age;
  for (int r = 1; r <= 40; ++r) {
    key.write(patterned(57, r), r);
    age.write(patterned(96, 100 + r), r);
  }
  memory.put("/b/ACME.KEY", key.bytes);
  memory.put("/b/ACME.AGE", age.bytes);
  open(1, "B:ACME.KEY", 57);
  open(2, "B:ACME.AGE", 96);

  const int readsBefore = reads();
  for (std::int16_t r = 2; r <= 40; ++r) {
    file(1).readRecord(r);
    file(2).readRecord(static_cast<std::int16_t>(42 - r));
    EXPECT_EQ(record(2), age.read(96, 42 - r));
    Bytes changed = record(1);
    changed[14] = static_cast<std::uint8_t>(~changed[14]);
    store(1, changed);
    key.write(changed, r);
    file(1).writeRecord(r);
  }
  for (std::int16_t r = 1; r <= 40; ++r) {
    file(2).readRecord(r);
    EXPECT_EQ(record(2), age.read(96, r));
    Bytes cleared = record(2);
    std::fill_n(cleared.begin() + 8, 24, 0x3e);
    store(2, cleared);
    age.write(cleared, r);
    file(2).writeRecord(r);
  }
  EXPECT_EQ(reads() - readsBefore, 2 * 39 + 40);
  EXPECT_EQ(writes(), 39 + 40);
  EXPECT_EQ(testing::contentsOf(memory, "/b/ACME.KEY"), key.bytes);
  EXPECT_EQ(testing::contentsOf(memory, "/b/ACME.AGE"), age.bytes);
}

// Every other order of reads and writes on one or two slots, and names of a KEY
// and an AGE file that lead to one file (a base name of 11 bytes or more), give
// exactly the bytes of a file read and written record by record.
TEST_F(RecordTrafficTest, KeptBlocksNeverHideAnotherWrite) {
  struct Case {
    const char* first;
    const char* second;
    int shortestFile;  // 0: the records start at an empty file
  } cases[] = {{"B:ABCDEFGHIJK.KEY", "B:ABCDEFGHIJK.AGE", 0},
               {"B:ABCDEFGHIJK.KEY", "B:ABCDEFGHIJK.AGE", 2000},
               {"B:ACME.KEY", "B:ACME.KEY", 0},
               {"B:ACME.KEY", "B:ACME.AGE", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    files.closeAll().ok();
    memory = MemoryFileSystem();
    memory.addDirectory("/b");
    std::map<std::string, ModelFile> model;
    auto pathOf = [](std::string_view name) {
      return name.find("ABCDEFGHIJK") != std::string_view::npos
                 ? std::string("/b/ABCDEFGH.IJK")
                 : "/b/" + std::string(name.substr(2));
    };
    if (c.shortestFile > 0) {
      model[pathOf(c.first)].bytes = patterned(static_cast<std::size_t>(c.shortestFile), 7);
      memory.put(pathOf(c.first), model[pathOf(c.first)].bytes);
    }
    const std::uint16_t lengths[] = {0, 57, 96};
    open(1, c.first, lengths[1]);
    open(2, c.second, lengths[2]);
    const std::string paths[] = {"", pathOf(c.first), pathOf(c.second)};

    std::mt19937 random(1234);
    for (int step = 0; step < 3000; ++step) {
      std::int16_t slot = static_cast<std::int16_t>(1 + random() % 2);
      // Few records, so that the two record lengths keep meeting in shared blocks.
      std::int16_t r = static_cast<std::int16_t>(1 + random() % 12);
      ModelFile& m = model[paths[slot]];
      if (random() % 2 == 0) {
        file(slot).readRecord(r);
        ASSERT_EQ(record(slot), m.read(lengths[slot], r)) << "step " << step;
      } else {
        // Mostly the record just read, sometimes another one.
        if (random() % 4 == 0) r = static_cast<std::int16_t>(1 + random() % 12);
        Bytes bytes = patterned(lengths[slot], step);
        store(slot, bytes);
        m.write(bytes, r);
        file(slot).writeRecord(r);
      }
    }
    for (const auto& [path, m] : model)
      EXPECT_EQ(testing::contentsOf(memory, path), m.bytes) << path;
  }
}

// A text file's blocks go to the host by the path record blocks take, its last
// block at the close included: a record file on the same file that kept a block
// from before reads it afresh for its next write, and the text stays.
TEST_F(RecordTrafficTest, ATextFilesLastBlockIsAWriteTheKeptBlocksSee) {
  files.openOutput(3, "B:MIXED");
  const std::string text = "ACME\r\n";
  for (char c : text) files.outputFile(3).writeByte(static_cast<std::uint8_t>(c));
  open(1, "B:MIXED", 57);
  file(1).readRecord(1);  // keeps block 0, empty so far
  files.close(3);         // the text and its end-of-file byte in block 0
  const Bytes written = patterned(57, 5);
  store(1, written);
  file(1).writeRecord(2);  // bytes 57 to 113, in block 0 beside the text

  Bytes expected(128, 0);
  std::copy(text.begin(), text.end(), expected.begin());
  expected[text.size()] = 0x1a;
  std::copy(written.begin(), written.end(), expected.begin() + 57);
  EXPECT_EQ(memory.contents("/b/MIXED"), expected);
}

// Counts the write-backs the files it opens are asked to start.
class WriteBackCounting final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    return wrap(FileSystemWrapper::open(path, access));
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    return wrap(FileSystemWrapper::create(path));
  }
  int started = 0;

 private:
  class File final : public HostFileWrapper {
   public:
    File(std::unique_ptr<HostFile> target, int& started)
        : HostFileWrapper(std::move(target)), started_(started) {}
    void startWriteBack() override { ++started_; }

   private:
    int& started_;
  };
  HostResult<std::unique_ptr<HostFile>> wrap(HostResult<std::unique_ptr<HostFile>> file) {
    if (!file.ok() || !file.value()) return file;
    return std::unique_ptr<HostFile>(std::make_unique<File>(std::move(file.value()), started));
  }
};

// Every 256 KiB of record bytes written, the host is asked to start writing them
// to stable storage, so that the flush at the commit point finds little left.
TEST(RecordWriteBackTest, StartsAWriteBackEvery256KiBOfRecordsWritten) {
  struct Case {
    std::uint16_t length;
    int writes;
    int started;
  } cases[] = {{128, 2047, 0}, {128, 2048, 1}, {128, 6143, 2}, {96, 2730, 0},
               {96, 2731, 1},  {57, 9199, 1},  {57, 9200, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.writes));
    MemoryFileSystem memory;
    WriteBackCounting counting(memory);
    DriveMap drives(3, {});
    FileTable files(counting, drives);
    files.openRandom(1, "ACME.AGE", c.length);
    RecordFile& file = files.recordFile(1, error::kBadFileMode);
    for (int r = 1; r <= c.writes; ++r) file.writeRecord(static_cast<std::int16_t>(r % 30000 + 1));
    EXPECT_EQ(counting.started, c.started);
  }
}

// On a real full disk a record that spans two blocks keeps the bytes it got into
// the last block there was room for, and the file stays a whole number of blocks.
TEST_F(RecordFileTest, AFullDiskKeepsTheBlocksOfARecordThatFoundRoom) {
  namespace fs = std::filesystem;
  testing::ScopedTmpfs tmpfs(fixture.driveB(), "size=8k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  RecordFile& file = openRandom("B:ACME.AGE", 96);
  std::array<FieldView, 1> whole;
  const std::int16_t widths[] = {96};
  file.mapFields(widths, whole);
  ModelFile model;
  std::int16_t r = 1;
  try {
    for (; r < 1000; ++r) {
      Bytes bytes = patterned(96, r);
      whole[0].storeLeft(std::span(bytes));
      model.write(bytes, r);
      file.writeRecord(r);
    }
    ADD_FAILURE() << "the disk never filled";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), error::kDiskFull);
  }
  Bytes onDisk = readBytes(fixture.driveB() / "ACME.AGE");
  ASSERT_EQ(onDisk.size() % 128, 0u);
  // Record r starts in a block that found room and ends in one that did not.
  const std::size_t start = static_cast<std::size_t>(r - 1) * 96;
  ASSERT_GT(onDisk.size(), start);
  ASSERT_LT(onDisk.size(), start + 96);
  model.bytes.resize(onDisk.size());
  EXPECT_EQ(onDisk, model.bytes);
}

}  // namespace
}  // namespace closeout
