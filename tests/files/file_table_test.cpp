/*
 * Exercises a table of numbered file slots: opening, finding, closing and deleting files under
 * legacy names, and the run error each refusal or host failure becomes. A name passes through a
 * DriveMap to a host path, the table holds the opened file in a slot, and records are read or
 * written through the object found there. Some tests work in real directories, others put a
 * FaultyFileSystem in front of a MemoryFileSystem to make a chosen host call fail. Steps inside a
 * test build on each other, because a slot stays taken until a close or a full disk frees it, and
 * an open file blocks later output opens and deletions of the same file.
 */
#include "files/file_table.h"
#include "files/host_errors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/memory_files.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::expectRunError;
using testing::readBytes;
using testing::writeBytes;

// GoogleTest builds a new object of this class for each TEST_F, so every test starts with its own
// fixture and no slot left open by another. Drives B and C (the current one) have directories
// here; D has none, which the "D:" cases rely on.
class FileTableTest : public ::testing::Test {
 protected:
  FileTable& files() { return fixture.files(); }
  testing::FileFixture fixture;
};

// Rows with several faults at once show which check comes first. In {"X", 0, "Z:BAD"} the mode,
// the slot and the name are all bad, and the mode error wins.
TEST_F(FileTableTest, OpenChecksModeNameSlotAndOpenSlotInThatOrder) {
  // Takes slot 1 and makes B:ACME.KEY an open file; the kFileAlreadyOpen rows below depend on
  // both.
  files().openRandom(1, "B:ACME.KEY", 57);
  struct Case {
    std::string mode;
    std::int16_t slot;
    std::string name;
    std::uint8_t error;
  } cases[] = {
      {"", 1, "Z:BAD", error::kBadFileMode},
      {"X", 0, "Z:BAD", error::kBadFileMode},
      {"R", 0, "Z:BAD", error::kBadFileNumber},
      {"R", 0, "B:ACME.KEY", error::kBadFileNumber},
      {"R", 128, "B:ACME.KEY", error::kBadFileNumber},
      {"R", 1, "B:OTHER", error::kFileAlreadyOpen},
      {"O", 2, "B:ACME.KEY", error::kFileAlreadyOpen},
      {"A", 2, "b:ACME.KEY", error::kFileAlreadyOpen},
      {"I", 2, "B:MISSING", error::kFileNotFound},
      {"I", 2, "D:ACME.KEY", error::kFileNotFound},
      {"R", 2, "D:ACME.KEY", error::kTooManyFiles},
      {"O", 2, "D:ACME.KEY", error::kTooManyFiles},
      {"R", 2, "LPT1:ACME", error::kBadFileNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.slot) + " " + c.name);
    // The letter is converted inside the lambda, so an error raised by the conversion is checked
    // in the same way as one raised by the open.
    expectRunError(c.error, [&] { files().open(openModeOfLetter(c.mode), c.slot, c.name, 57); });
    // Only slot 2 must still be free after a refusal: slot 1 is held by the open above, and 0 and
    // 128 lie outside the table.
    if (c.slot == 2) {
      EXPECT_EQ(files().find(2), nullptr);
    }
  }
  // A refused open must leave no file behind, whether the slot was taken (OTHER) or an input file
  // was absent (MISSING).
  EXPECT_FALSE(fs::exists(fixture.driveB() / "OTHER"));
  EXPECT_FALSE(fs::exists(fixture.driveB() / "MISSING"));
}

TEST_F(FileTableTest, ModeLetterIsItsFirstCharacterInEitherCase) {
  // Only the "r" of "random" counts, and the same letter works in either case.
  files().open(openModeOfLetter("random"), 1, "B:ACME.KEY", 57);
  EXPECT_EQ(files().find(1)->mode(), OpenMode::Random);
  files().open(openModeOfLetter("r"), 2, "B:ACME.KEY", 57);  // the same file twice in Random mode
  files().open(openModeOfLetter("output"), 3, "C:LOG", 0);
  EXPECT_EQ(files().find(3)->mode(), OpenMode::Output);
  // Slot 3 holds C:LOG. The current drive is C, so "LOG" without a drive and "@:LOG" both lead to
  // that file, and a second output open is refused.
  expectRunError(error::kFileAlreadyOpen, [&] { files().openOutput(4, "LOG"); });
  expectRunError(error::kFileAlreadyOpen, [&] { files().openOutput(4, "@:LOG"); });
  files().openInput(4, "LOG");  // input opens are not checked for the same file
}

TEST_F(FileTableTest, CloseFreesTheSlotAndIgnoresFreeOnes) {
  // Slot 1 is still free here, and -5 and 500 are outside 1 to 127; closing them must do nothing
  // and raise nothing.
  files().close(1);
  files().close(-5);
  files().close(500);
  files().openRandom(1, "B:ACME.KEY", 57);
  files().close(1);
  // Opening slot 1 again works only if the close really gave it up; otherwise this line would
  // raise kFileAlreadyOpen.
  files().openRandom(1, "B:ACME.KEY", 57);
  files().openOutput(7, "MARK");
  (void)files().closeAll();
  EXPECT_EQ(files().find(1), nullptr);
  EXPECT_EQ(files().find(7), nullptr);
  // Nothing was written to MARK, yet closing it leaves one whole 128-byte block, so closeAll must
  // finish output files just as a single close does.
  EXPECT_EQ(readBytes(fixture.current() / "MARK").size(), 128u);
}

TEST_F(FileTableTest, OutputOpenReplacesAnEarlierFile) {
  // A name of blanks is stored on the host as "%20". The old content is 300 bytes, longer than one
  // block, so any remainder of it would show in the comparison below.
  writeBytes(fixture.current() / "%20", Bytes(300, 'x'));
  files().openOutput(2, "  ");
  files().close(2);
  // An output file closed without data is a single block: the end mark 0x1a, then 127 zero bytes.
  Bytes expected(128, 0);
  expected[0] = 0x1a;
  EXPECT_EQ(readBytes(fixture.current() / "%20"), expected);
}

// A slash or percent sign in a name is escaped, so it can neither open a path to another directory
// nor collide with a name that already looks escaped: "/" becomes "%2F", while "%2F" becomes
// "%252F".
TEST_F(FileTableTest, HostileNamesStayInsideTheirDrive) {
  const std::string names[] = {"B:/",    "B:X..", "B:%",        "B:/ETC/PW", "B:  ",
                               "B: .X ", "B:%2F", "B:\xff\xfe", "B:A/..",    "B:%25"};
  fs::path outside = fixture.dir().path();
  std::int16_t slot = 1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name keeps its own slot, so all ten files are open together. Afterwards slot is 11, a
    // free and valid number, and the two errors below can only come from the names.
    files().openRandom(slot++, name, 16);
  }
  expectRunError(error::kBadFileNumber, [&] { files().openRandom(slot, "B:..", 16); });
  expectRunError(error::kBadFileNumber, [&] { files().openRandom(slot, "B:../X", 16); });
  (void)files().closeAll();
  std::size_t inside = 0;
  for (const auto& entry : fs::directory_iterator(fixture.driveB())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++inside;
  }
  EXPECT_EQ(inside, std::size(names));  // one file each, none shared
  // Counts the entries beside the drive directories; a name that climbed out of drive B would add
  // a third.
  std::size_t topLevel = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++topLevel;
  EXPECT_EQ(topLevel, 2u);  // b/ and c/ only
}

// A bad or device name gives kBadFileName here, where an open gives kBadFileNumber. A drive
// without a directory simply holds no such file.
TEST_F(FileTableTest, DeleteFileChecksNameExistenceAndOpenSlots) {
  writeBytes(fixture.current() / "FILENAME", bytesOf("ACME\r\n"));
  expectRunError(error::kBadFileName, [&] { files().deleteFile("LPT1:FILENAME"); });
  expectRunError(error::kBadFileName, [&] { files().deleteFile(".X"); });
  expectRunError(error::kFileNotFound, [&] { files().deleteFile("NOFILE"); });
  expectRunError(error::kFileNotFound, [&] { files().deleteFile("D:FILENAME"); });
  // Opened with the drive letter and deleted without it: the open-file check must see both names
  // as one file, even for an input open.
  files().openInput(9, "C:FILENAME");
  expectRunError(error::kFileAlreadyOpen, [&] { files().deleteFile("FILENAME"); });
  files().close(9);
  files().deleteFile("FILENAME");
  EXPECT_FALSE(fs::exists(fixture.current() / "FILENAME"));
}

TEST_F(FileTableTest, WriteProtectedDriveRefusesCreationAndDeletion) {
  fs::path medium = fixture.driveB();
  testing::ScopedTmpfs tmpfs(medium, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  writeBytes(medium / "ACME.KEY", Bytes(57, 'k'));
  // The file has to be written before the medium becomes read-only. If the remount fails, the
  // assertion ends the test, since the refusals below would not occur.
  ASSERT_TRUE(tmpfs.remount("remount,ro"));

  expectRunError(error::kDiskWriteProtect, [&] { (void)files().deleteFile("B:ACME.KEY"); });
  EXPECT_TRUE(fs::exists(medium / "ACME.KEY"));
  expectRunError(error::kDiskWriteProtect, [&] { files().openRandom(1, "B:NEW.KEY", 57); });
  expectRunError(error::kDiskWriteProtect, [&] { files().openOutput(1, "B:NEW"); });
  // An existing file on a read-only medium still opens in Random mode and can be read; only the
  // write raises the error.
  files().openRandom(1, "B:ACME.KEY", 57);
  RecordFile& key = files().recordFile(1, error::kBadFileMode);
  key.readRecord(1);
  expectRunError(error::kDiskWriteProtect, [&] { key.writeRecord(1); });
  EXPECT_EQ(readBytes(medium / "ACME.KEY"), Bytes(57, 'k'));
}

// The immutable attribute of a file for the life of this object: not even root
// may open the file for writing (EPERM). set() is false where the file system
// or the process may not set it.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : path_(path) {}
  // Clears the attribute again, because Linux refuses to delete an immutable file and the
  // temporary directory could not be removed. The object is local to the test body, so this runs
  // before the fixture is destroyed.
  ~ImmutableFile() {
    if (set_) (void)change(false);
  }
  // A copy would clear the attribute in its own destructor while the first object still counts on
  // it.
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  // Remembers the result as well as returning it, so the destructor undoes only a change that was
  // made.
  bool set() { return set_ = change(true); }

 private:
  // Reads the current flags, changes the one immutable bit and writes them all back, so other
  // attributes of the file are kept. Any failing step gives false, and the descriptor is closed on
  // both outcomes of the ioctl calls.
  bool change(bool immutable) const {
    // Read access is enough for the flag calls, and it is the only access that still works once
    // the file is immutable and the attribute has to be cleared.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path path_;
  bool set_ = false;
};

TEST_F(FileTableTest, AFileThatMayNotBeWrittenIsReadAndItsWriteIs70WithTheHostsReason) {
  // The host refuses the open for writing; the file is opened for reading all the
  // same, and its first write fails with the reason that open was refused for,
  // which the diagnostic line shows: not a read-only medium, a protected file.
  const fs::path path = fixture.driveB() / "ACME.KEY";
  writeBytes(path, Bytes(57, 'k'));
  ImmutableFile immutable(path);
  int refusal = 0;
  // Permission bits stop an ordinary user with EACCES but not root, so root needs the immutable
  // attribute, which gives EPERM. The variable refusal keeps the code expected as the cause of the
  // write error.
  if (::geteuid() != 0) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    refusal = EACCES;
  } else if (immutable.set()) {
    refusal = EPERM;
  } else {
    GTEST_SKIP() << "cannot make a file unwritable here";
  }

  files().openRandom(1, "B:ACME.KEY", 57);
  RecordFile& key = files().recordFile(1, error::kBadFileMode);
  key.readRecord(1);
  try {
    key.writeRecord(1);
    ADD_FAILURE() << "the write went through";
  } catch (const RunError& e) {
    // The conversion to int makes a failed comparison print numbers; GoogleTest prints a
    // std::uint8_t as a character.
    EXPECT_EQ(int{e.number()}, int{error::kDiskWriteProtect});
    ASSERT_TRUE(e.cause().has_value());
    EXPECT_EQ(e.cause()->operation, HostOperation::Write);
    EXPECT_EQ(e.cause()->errorCode, refusal) << hostFailureText(*e.cause());
    EXPECT_EQ(e.cause()->path, path.string());
  }
  EXPECT_EQ(readBytes(path), Bytes(57, 'k'));
}

TEST_F(FileTableTest, FullDiskStopsAtTheLastWholeBlock) {
  fs::path medium = fixture.driveB();
  testing::ScopedTmpfs tmpfs(medium, "size=8k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // With records of 128 bytes, one record is exactly one block, so the file size tells how many
  // writes succeeded.
  files().openRandom(1, "B:BIG", 128);
  RecordFile& big = files().recordFile(1, error::kBadFileMode);
  // Declared outside the try block because the size check needs the number of the record that
  // failed. Records 1 to r - 1 were written: a failure at r = 65 means 64 records, or 8192 bytes.
  std::int16_t r = 1;
  try {
    for (; r < 1000; ++r) big.writeRecord(r);
    ADD_FAILURE() << "the disk never filled";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), error::kDiskFull);
  }
  // The failed write gave up the slot by itself, without a close, so the reference big must not be
  // used from here on.
  EXPECT_EQ(files().find(1), nullptr);
  EXPECT_EQ(fs::file_size(medium / "BIG"), static_cast<std::uintmax_t>(r - 1) * 128);
}

TEST(FileTableFaultTest, DiskFullOnABlockWriteFreesTheSlotAtOnce) {
  MemoryFileSystem memory;
  // The fault lets the first block write through and hits the next one. It also stays in force,
  // which the output file further down relies on.
  FaultyFileSystem faulty(memory, 2, ENOSPC);
  DriveMap drives(3, {});
  FileTable files(faulty, drives);
  files.openRandom(1, "ACME.KEY", 57);
  RecordFile& key = files.recordFile(1, error::kBadFileMode);
  key.writeRecord(1);
  expectRunError(error::kDiskFull, [&] { key.writeRecord(3); });  // blocks 0 and 1
  EXPECT_EQ(files.find(1), nullptr);
  // Record 3 covers bytes 114 to 170 and so crosses the block border at 128. A size of 128 shows
  // that only the block from record 1 reached the host.
  EXPECT_EQ(testing::contentsOf(memory, "./ACME.KEY").size(), 128u);

  // An output file whose last block cannot be written: 61, and the slot is free all the same.
  files.openOutput(2, "  ");
  expectRunError(error::kDiskFull, [&] { files.close(2); });
  EXPECT_EQ(files.find(2), nullptr);
  // The file was created before its only block failed, so it exists but is empty.
  EXPECT_TRUE(testing::contentsOf(memory, "./%20").empty());
}

// The slot is given up by the file layer, whatever host stands behind it: a
// disk that fills through two stacked fault-injecting hosts, or with the quota
// error, frees it the same way, and the failure carries what the host reported.
TEST(FileTableFaultTest, NoSpaceFreesTheSlotThroughAnyHost) {
  struct Case {
    const char* what;
    int errorCode;
    bool stacked;
  } cases[] = {{"ENOSPC", ENOSPC, false},
               {"EDQUOT", EDQUOT, false},
               {"ENOSPC, stacked", ENOSPC, true},
               {"EDQUOT, stacked", EDQUOT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    FaultyFileSystem inner(memory, 0, 0);  // fails nothing
    // The cast gives both arms of the conditional a common type, as the two host classes are
    // otherwise unrelated operands. Only the outer host fails, on its first write; the inner one
    // just adds a layer for the error to pass through.
    FaultyFileSystem outer(c.stacked ? static_cast<HostFileSystem&>(inner) : memory, 1,
                           c.errorCode);
    DriveMap drives(3, {});
    FileTable files(outer, drives);
    files.openRandom(1, "ACME.AGE", 96);
    try {
      files.recordFile(1, error::kBadFileMode).writeRecord(1);
      ADD_FAILURE() << "the write did not fail";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), error::kDiskFull);
      ASSERT_TRUE(e.cause().has_value());
      EXPECT_EQ(e.cause()->operation, HostOperation::Write);
      EXPECT_EQ(e.cause()->errorCode, c.errorCode);
      // The cause carries the host path, not the legacy name. Without a configured directory, the
      // current drive is ".".
      EXPECT_EQ(e.cause()->path, "./ACME.AGE");
    }
    EXPECT_EQ(files.find(1), nullptr);
  }
}

// Every operation kind can be failed, and each failure reaches the run as the
// number of that kind of host failure.
TEST(FileTableFaultTest, AnyOperationCanFail) {
  struct Case {
    HostOperation operation;
    int errorCode;
    std::uint8_t number;
  } cases[] = {{HostOperation::Open, EIO, error::kDiskMediaError},
               {HostOperation::Create, ENOSPC, error::kTooManyFiles},
               {HostOperation::Read, ENXIO, error::kDiskNotReady},
               {HostOperation::Write, EROFS, error::kDiskWriteProtect},
               {HostOperation::Close, EIO, error::kDiskMediaError},
               {HostOperation::Delete, EIO, error::kDiskMediaError},
               {HostOperation::Lookup, EIO, error::kDiskMediaError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(hostOperationName(c.operation));
    MemoryFileSystem memory;
    // NEW is created by the script, while OLD is there beforehand, so both the creation and the
    // opening of an existing file are covered.
    memory.put("./OLD", bytesOf("old\r\n"));
    FaultyFileSystem faulty(memory, Fault{c.operation, 1, c.errorCode});
    DriveMap drives(3, {});
    FileTable files(faulty, drives);
    expectRunError(c.number, [&] {
      files.openRandom(1, "NEW", 128);
      files.recordFile(1, error::kBadFileMode).readRecord(1);
      files.recordFile(1, error::kBadFileMode).writeRecord(1);
      files.close(1);
      files.openRandom(2, "OLD", 128);
      files.close(2);
      files.deleteFile("OLD");
      files.deleteFile("NEW");
    });
    // Exactly one call shows that the failed operation was neither repeated nor called again while
    // the error was passed on.
    EXPECT_EQ(faulty.callsOf(c.operation), 1);
  }
}

// One rule from a legacy name to a host path, whatever kind of drive it names;
// the file table and the hand-over both follow it.
TEST(FileTablePathTest, EveryKindOfDriveLeadsToOnePath) {
  MemoryFileSystem memory;
  memory.addDirectory("/books");
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = "/books";    // B
  directories[3] = "/ignored";  // D, the current drive here: its variable is ignored
  const DriveMap drives(4, directories);
  struct Case {
    const char* name;
    std::optional<std::string> path;
  } cases[] = {{"ACME.KEY", "./ACME.KEY"},        {"@:ACME.KEY", "./ACME.KEY"},
               {"D:ACME.KEY", "./ACME.KEY"},      {"d:ACME.KEY", "./ACME.KEY"},
               {"B:ACME.KEY", "/books/ACME.KEY"}, {"b:ACME.KEY", "/books/ACME.KEY"},
               {"E:ACME.KEY", std::nullopt},      {"b:acme.key", "/books/acme.key"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drives.hostPath(DiskFileName::parse(c.name), memory), c.path);
    // A new table for each row means slot 1 is free every time; the memory host is shared by all
    // rows.
    FileTable files(memory, drives);
    if (c.path) {
      files.openRandom(1, c.name, 57);
      EXPECT_TRUE(memory.has(*c.path));
    } else {
      expectRunError(error::kTooManyFiles, [&] { files.openRandom(1, c.name, 57); });
    }
  }
  // The program name of the hand-over reaches its file by the same rule.
  EXPECT_EQ(drives.hostPath(DiskFileName::parseProgramName("b:korvan"), memory),
            "/books/KORVAN.EXE");
  // "@:" and no prefix both mean drive 0, which is resolved to the current drive, so its directory
  // "." is used.
  EXPECT_EQ(drives.hostPath(DiskFileName::parseProgramName("@:KORVAN"), memory), "./KORVAN.EXE");
  EXPECT_EQ(drives.hostPath(DiskFileName::parseProgramName("KORVAN"), memory), "./KORVAN.EXE");
}

TEST(FileTableFaultTest, MediaErrorsCarryTheirNumbers) {
  struct Case {
    int errorCode;
    std::uint8_t number;
  } cases[] = {{EIO, error::kDiskMediaError},
               {EROFS, error::kDiskWriteProtect},
               // A write to a file the host would not open for writing carries
               // the reason of that refusal.
               {EACCES, error::kDiskWriteProtect},
               {EPERM, error::kDiskWriteProtect},
               {ETXTBSY, error::kDiskWriteProtect},
               {ENOMEDIUM, error::kDiskNotReady},
               {ENOTCONN, error::kDiskNotReady},
               {EDQUOT, error::kDiskFull}};
  for (const Case& c : cases) {
    MemoryFileSystem memory;
    // Fails the first write, which the single writeRecord below already triggers, so opening the
    // file still succeeds.
    FaultyFileSystem faulty(memory, 1, c.errorCode);
    DriveMap drives(3, {});
    FileTable files(faulty, drives);
    files.openRandom(1, "ACME.AGE", 96);
    expectRunError(c.number, [&] { files.recordFile(1, error::kBadFileMode).writeRecord(1); });
  }
  // The same ENOSPC counts differently by operation: too many files when a creation fails, a full
  // disk when a write does.
  EXPECT_EQ(errorNumberForHostFailure({HostOperation::Create, ENOSPC, "X"}), error::kTooManyFiles);
  EXPECT_EQ(errorNumberForHostFailure({HostOperation::Create, EACCES, "X"}),
            error::kDiskWriteProtect);
  EXPECT_EQ(errorNumberForHostFailure({HostOperation::Read, ETIMEDOUT, "X"}), error::kDiskNotReady);
}

// Every host failure the run can meet, by operation: no space is a full disk only
// where blocks are written and a creation that fails for it is "too many files";
// a drive gone between the lookup and the creation too; every other failure of
// the disk is a media error.
TEST(FileTableFaultTest, EachOperationsFailureHasItsNumber) {
  using Op = HostOperation;
  // The numbers are written out instead of using the named constants, so a constant changed by
  // mistake fails here.
  struct Case {
    Op operation;
    int errorCode;
    std::uint8_t number;
  } cases[] = {
      {Op::Write, ENOSPC, 61},
      {Op::Flush, ENOSPC, 61},
      {Op::Close, EDQUOT, 61},
      {Op::Create, EDQUOT, 67},
      {Op::Read, ENOSPC, 72},
      {Op::Open, EDQUOT, 72},
      {Op::Lookup, ENOSPC, 72},
      {Op::Delete, ENOSPC, 72},
      {Op::Length, EDQUOT, 72},
      {Op::Create, ENOENT, 67},
      {Op::Open, ENOENT, 72},
      {Op::Read, ENOENT, 72},
      {Op::Write, EROFS, 70},
      {Op::Delete, EACCES, 70},
      {Op::Open, EPERM, 70},
      {Op::Read, ENOMEDIUM, 71},
      {Op::Write, ENXIO, 71},
      {Op::Flush, ETIMEDOUT, 71},
      {Op::Open, ENOTCONN, 71},
      {Op::Read, EIO, 72},
      {Op::Write, EBADF, 72},
      // Beyond the file-size limit: as full as a disk without space.
      {Op::Write, EFBIG, 61},
      {Op::Flush, EFBIG, 61},
      {Op::Create, EFBIG, 67},
      {Op::Read, EFBIG, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(hostOperationName(c.operation)) + " errno " +
                 std::to_string(c.errorCode));
    const HostFailure failure{c.operation, c.errorCode, "X"};
    EXPECT_EQ(int{errorNumberForHostFailure(failure)}, int{c.number});
    // isNoSpace looks at the error code alone. A read failing with ENOSPC is therefore still "no
    // space", although its number is 72 and not 61.
    EXPECT_EQ(isNoSpace(failure),
              c.errorCode == ENOSPC || c.errorCode == EDQUOT || c.errorCode == EFBIG);
  }
}

// The slot accessors name what is wrong with the slot; a slot number outside 1 to
// 127 holds nothing.
TEST_F(FileTableTest, SlotAccessorsRefuseAFreeSlotOrTheWrongMode) {
  // An input open does not create its file, so IN must exist first. After the opens, slot 1 is
  // Random, 2 Input, 3 Output and 4 free.
  writeBytes(fixture.current() / "IN", bytesOf("x\r\n\x1a"));
  files().openRandom(1, "REC", 0);
  files().openInput(2, "IN");
  files().openOutput(3, "OUT");
  // The second argument is the error for a free slot only. A slot open in another mode gives
  // kBadFileMode whatever was passed, as the next two lines show with kBadFileNumber.
  expectRunError(error::kTooManyFiles, [&] { files().recordFile(4, error::kTooManyFiles); });
  expectRunError(error::kBadFileMode, [&] { files().recordFile(2, error::kBadFileNumber); });
  expectRunError(error::kBadFileMode, [&] { files().recordFile(3, error::kBadFileNumber); });
  expectRunError(error::kBadFileNumber, [&] { files().inputFile(4); });
  expectRunError(error::kBadFileMode, [&] { files().inputFile(1); });
  // Reading from an output slot is reported as input past the end, unlike a Random slot, which is
  // a wrong mode.
  expectRunError(error::kInputPastEnd, [&] { files().inputFile(3); });
  expectRunError(error::kBadFileNumber, [&] { files().outputFile(4); });
  expectRunError(error::kBadFileMode, [&] { files().outputFile(1); });
  expectRunError(error::kBadFileMode, [&] { files().outputFile(2); });
  for (std::int16_t slot :
       {std::int16_t{0}, std::int16_t{-1}, std::int16_t{128}, std::int16_t{32767}})
    EXPECT_EQ(files().find(slot), nullptr) << slot;
}

// The same file: the same drive (0 as the current one) and all eleven name bytes;
// a device is never a disk file.
TEST_F(FileTableTest, SameFileComparesDriveAndAllElevenBytes) {
  // The current drive is C, so "X.KEY", "@:X.KEY" and "C:X.KEY" agree. A different extension or
  // drive is enough to make two names differ.
  struct Case {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {{"X.KEY", "C:X.KEY", true},    {"@:X.KEY", "c:X.KEY", true},
               {"B:X.KEY", "B:X.AGE", false}, {"B:X.KEY", "A:X.KEY", false},
               {"LPT1:X", "X", false},        {"B:X", "B:Y", false},
               {"B:X.KEY", "B:X.KEY", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    EXPECT_EQ(files().sameFile(DiskFileName::parse(c.a), DiskFileName::parse(c.b)), c.same);
  }
}

// For EACCES, EPERM, EBUSY and EISDIR the deletion returns the host's refusal to the caller
// instead of raising an error. A failure of the medium, or any other code in the table, is raised
// with its usual number.
TEST(FileTableFaultTest, ADeletionIsPassedOverOnlyWhenTheFileItselfIsProtected) {
  struct Case {
    int errorCode;
    std::uint8_t number;  // 0: passed over, the refusal returned
  } cases[] = {{EACCES, 0},
               {EPERM, 0},
               {EBUSY, 0},
               {EISDIR, 0},
               {EROFS, error::kDiskWriteProtect},
               {ENOMEDIUM, error::kDiskNotReady},
               {EIO, error::kDiskMediaError},
               {ENAMETOOLONG, error::kDiskMediaError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorCode);
    MemoryFileSystem memory;
    memory.put("./FILENAME", bytesOf("ACME\r\n"));
    FaultyFileSystem faulty(memory, Fault{HostOperation::Delete, 1, c.errorCode});
    DriveMap drives(3, {});
    FileTable files(faulty, drives);
    if (c.number == 0) {
      // EACCES on a deletion maps to 70 in the general table, so deleteFile has to single out
      // these codes itself and not rely on that number.
      std::optional<HostFailure> refusal = files.deleteFile("FILENAME");
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal->errorCode, c.errorCode);
      EXPECT_EQ(refusal->path, "./FILENAME");
    } else {
      expectRunError(c.number, [&] { (void)files.deleteFile("FILENAME"); });
    }
    // Holds for both outcomes: the fault stops the deletion before it reaches the memory host.
    EXPECT_TRUE(memory.has("./FILENAME"));
  }
}

TEST(FileTableFaultTest, TooManyFilesOpenIs67ForEveryKindOfOpen) {
  for (int errorCode : {EMFILE, ENFILE}) {
    for (HostOperation operation : {HostOperation::Open, HostOperation::Create}) {
      EXPECT_EQ(errorNumberForHostFailure({operation, errorCode, "X"}), error::kTooManyFiles);
    }
    MemoryFileSystem memory;
    memory.put("./FILENAME", bytesOf("ACME\r\n"));
    FaultyFileSystem faulty(memory, Fault{HostOperation::Open, 1, errorCode});
    DriveMap drives(3, {});
    FileTable files(faulty, drives);
    // All three opens use slot 1. Each must fail with the host's error, and a slot left taken by
    // the one before would give kFileAlreadyOpen instead.
    expectRunError(error::kTooManyFiles, [&] { files.openInput(1, "FILENAME"); });
    expectRunError(error::kTooManyFiles, [&] { files.openRandom(1, "ACME.KEY", 57); });
    expectRunError(error::kTooManyFiles, [&] { files.openAppend(1, "LOG"); });
  }
}

TEST(FileTableSameFileTest, TwoNamesOfOneHostFileAreOneFile) {
  // Drives B and D on one directory (D through a symbolic link), and drive E on
  // the current directory: different names, one file.
  testing::TempDir dir;
  fs::create_directory(dir / "c");
  fs::create_directory(dir / "b");
  // Drive D gets a path text different from B's, so comparing path strings would not reveal that
  // both lead to one directory.
  fs::create_directory_symlink(dir / "b", dir / "d");
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = (dir / "b").string();
  directories[3] = (dir / "d").string();
  directories[4] = (dir / "c").string();
  DriveMap drives(DriveMap::kDefaultCurrentDrive, directories, (dir / "c").string());
  // The real file system is needed here, since it has to follow the symbolic link made above.
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  FileTable files(*host, drives);
  struct Case {
    std::string open, other;
  } cases[] = {{"B:ACME.KEY", "D:ACME.KEY"}, {"E:FILENAME", "FILENAME"}, {"C:X", "E:X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open + " and " + c.other);
    files.openRandom(1, c.open, 57);
    expectRunError(error::kFileAlreadyOpen, [&] { files.openOutput(2, c.other); });
    expectRunError(error::kFileAlreadyOpen, [&] { files.openAppend(2, c.other); });
    expectRunError(error::kFileAlreadyOpen, [&] { (void)files.deleteFile(c.other); });
    files.close(1);
    // Once the slot is closed, deletion under the other name succeeds. No value means no refusal,
    // and the next line confirms that the file is gone under the name it was opened with.
    EXPECT_FALSE(files.deleteFile(c.other).has_value());
    EXPECT_FALSE(fs::exists(drives.hostPath(DiskFileName::parse(c.open), *host).value()));
  }
  // Another file in the same directory is not the open one.
  files.openRandom(1, "B:ACME.KEY", 57);
  // Sharing a directory is not enough to count as the same file: this open must succeed while
  // ACME.KEY is still held in slot 1.
  files.openOutput(2, "D:ACME.AGE");
  (void)files.closeAll();
}

}  // namespace
}  // namespace closeout
