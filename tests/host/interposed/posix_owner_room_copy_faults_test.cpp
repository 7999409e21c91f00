// The POSIX host where giving a file its owner, measuring a file system's room
// or copying a file around its holes fails inside a call: each failure is armed
// for one call on one path (libc_faults.h), and the host must report it by its
// operation, errno and path, change nothing it was not yet told it may, or take
// its fall-back and still give the file's exact bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/host_file_system.h"
#include "libc_faults.h"
#include "support/descriptor_moved.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using testing::LibcCall;

constexpr uid_t kOtherOwner = 4321;
constexpr gid_t kOtherGroup = 4322;

class RefusedCalls : public ::testing::Test {
 protected:
  RefusedCalls() {
    testing::writeBytes(dir / "books", testing::bytesOf("books"));
    testing::writeBytes(dir / "made", testing::bytesOf("made"));
    ::chmod(path("books").c_str(), 0640);
    ::chmod(path("made").c_str(), 0600);
  }
  ~RefusedCalls() override { testing::disarmCalls(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  static struct stat statusOf(const std::string& at) {
    struct stat status {};
    EXPECT_EQ(::lstat(at.c_str(), &status), 0);
    return status;
  }

  testing::TempDir dir;
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
};

// Giving the new file the books' owner and bits: a failure of any step is
// reported on the file it concerns, and a refused owner leaves the new file's
// bits as they were (the owner goes first, so set-id bits are never given to
// the wrong owner).
TEST_F(RefusedCalls, TakingTheOwnershipOfTheBooksFails) {
  struct Case {
    const char* what;
    LibcCall call;
    const char* on;
    HostOperation operation;
    int errorCode;
  } cases[] = {
      {"books unreadable", LibcCall::Stat, "books", HostOperation::Lookup, EIO},
      {"owner refused", LibcCall::Lchown, "made", HostOperation::Create, EPERM},
      {"bits refused", LibcCall::Chmod, "made", HostOperation::Create, EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::failCall(c.call, path(c.on), c.errorCode);
    const int before = testing::failuresMade();
    HostResult<bool> given = host->takeOwnershipOf(path("books"), path("made"));
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1);
    ASSERT_FALSE(given.ok());
    expectFailure(given.status(), c.operation, c.errorCode);
    EXPECT_EQ(given.failure().path, path(c.on));
    EXPECT_EQ(statusOf(path("made")).st_mode & 07777, 0600U);
  }
  HostResult<bool> given = host->takeOwnershipOf(path("books"), path("made"));
  ASSERT_TRUE(given.ok());
  EXPECT_TRUE(given.value());
  EXPECT_EQ(statusOf(path("made")).st_mode & 07777, 0640U);
}

// Giving a link or a file the books' owner where it differs: each failing step
// is reported on its own file, and the owner of what is there stays as it was.
TEST_F(RefusedCalls, GivingTheBooksOwnerFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  ASSERT_EQ(::lchown(path("books").c_str(), kOtherOwner, kOtherGroup), 0);
  struct Case {
    const char* what;
    LibcCall call;
    const char* on;
    HostOperation operation;
    int errorCode;
  } cases[] = {
      {"books unreadable", LibcCall::Stat, "books", HostOperation::Lookup, EACCES},
      {"new file unreadable", LibcCall::Lstat, "made", HostOperation::Lookup, EIO},
      {"owner refused", LibcCall::Lchown, "made", HostOperation::Create, EPERM},
  };
  const uid_t owner = statusOf(path("made")).st_uid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::failCall(c.call, path(c.on), c.errorCode);
    const int before = testing::failuresMade();
    HostResult<bool> given = host->giveOwnerOf(path("books"), path("made"));
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1);
    ASSERT_FALSE(given.ok());
    expectFailure(given.status(), c.operation, c.errorCode);
    EXPECT_EQ(given.failure().path, path(c.on));
    EXPECT_EQ(statusOf(path("made")).st_uid, owner);
  }
  HostResult<bool> given = host->giveOwnerOf(path("books"), path("made"));
  ASSERT_TRUE(given.ok());
  EXPECT_TRUE(given.value());
  EXPECT_EQ(statusOf(path("made")).st_uid, kOtherOwner);
  EXPECT_EQ(statusOf(path("made")).st_gid, kOtherGroup);
}

// A file system whose counts cannot be had is a failure to measure it, not a
// file system without room.
TEST_F(RefusedCalls, RoomThatCannotBeMeasured) {
  testing::failCall(LibcCall::Statvfs, dir.path().string(), EIO);
  expectFailure(host->room(dir.path().string()).status(), HostOperation::Measure, EIO);
}

// A copy of a file with a hole in the middle and at its end: where the holes
// cannot be told the whole file is copied as data, and the bytes are the
// file's; any other failure of a seek, of the last look at the file or of
// setting the length is a failed copy.
TEST_F(RefusedCalls, ACopyAroundHolesTakesItsFallBacks) {
  constexpr off_t kHole = 1 << 20;
  const std::string from = path("sparse");
  {
    const int fd = ::open(from.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, kHole), 4);
    ASSERT_EQ(::ftruncate(fd, 3 * kHole), 0);
    ::close(fd);
  }
  const testing::Bytes bytes = testing::readBytes(from);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(3 * kHole));
  struct Case {
    const char* what;
    LibcCall call;
    bool onCopy;  // else on the file copied
    int whence;
    int skip;
    int errorCode;
    int fails;  // 0: the copy is whole
  } cases[] = {
      {"holes not told", LibcCall::Lseek, false, SEEK_DATA, 0, EINVAL, 0},
      {"data not found", LibcCall::Lseek, false, SEEK_DATA, 0, EIO, EIO},
      {"hole not found", LibcCall::Lseek, false, SEEK_HOLE, 0, EIO, 0},
      {"copy not placed", LibcCall::Lseek, true, SEEK_SET, 0, EIO, EIO},
      {"file gone from sight", LibcCall::Fstat, false, -1, 1, EIO, EIO},
      {"length not set", LibcCall::Ftruncate, true, -1, 0, ENOSPC, ENOSPC},
  };
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string to = path("copy" + std::to_string(++copies));
    testing::failCall(c.call, c.onCopy ? to : from, c.errorCode, 1, c.skip, c.whence);
    const int before = testing::failuresMade();
    HostResult<std::unique_ptr<HostFile>> copy = host->copy(from, to);
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1);
    if (c.fails != 0) {
      expectFailure(copy.status(), HostOperation::Copy, c.fails);
      continue;
    }
    ASSERT_TRUE(copy.ok() && copy.value());
    EXPECT_EQ(testing::readBytes(to), bytes);
  }
}

// When the books were last written: a status that cannot be had is a failure
// to look them up, and books that are not there have no time.
TEST_F(RefusedCalls, WhenTheBooksWereLastWritten) {
  testing::failCall(LibcCall::Stat, path("books"), EIO);
  expectFailure(host->lastWritten(path("books")).status(), HostOperation::Lookup, EIO);
  testing::disarmCalls();
  HostResult<std::optional<std::int64_t>> none = host->lastWritten(path("none"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

// The line naming the lock's holder: one that cannot be cut to nothing first
// is not written at all (never new bytes over an older, longer line), and one
// read interrupted by a signal is read again.
TEST_F(RefusedCalls, TheHoldersLineIsWholeOrNone) {
  const std::string lock = path("LOCK");
  testing::writeBytes(dir / "LOCK", testing::bytesOf("an earlier and longer holder 12345\n"));
  HostResult<LockAttempt> held = host->tryLock(lock);
  ASSERT_TRUE(held.ok() && held.value().lock);
  testing::failCall(LibcCall::Ftruncate, lock, EIO);
  held.value().lock->nameHolder("closeout");
  testing::disarmCalls();
  EXPECT_EQ(testing::readBytes(dir / "LOCK"),
            testing::bytesOf("an earlier and longer holder 12345\n"));
  held.value().lock.reset();

  testing::failCall(LibcCall::Fcntl, lock, EAGAIN, 1, 0, F_SETLK);
  testing::failCall(LibcCall::Pread, lock, EINTR);
  const int before = testing::failuresMade();
  held = host->tryLock(lock);
  testing::disarmCalls();
  EXPECT_EQ(testing::failuresMade(), before + 2);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().lock, nullptr);
  EXPECT_EQ(held.value().holderLine, "an earlier and longer holder 12345\n");
}

// A file that turns out to have no offsets to read at (a pipe or a terminal
// opened by name) is read in order from where it is: the bytes are the file's.
TEST_F(RefusedCalls, AFileWithoutOffsetsIsReadInOrder) {
  HostResult<std::unique_ptr<HostFile>> file = host->open(path("books"), FileAccess::ReadOnly);
  ASSERT_TRUE(file.ok() && file.value());
  testing::failCall(LibcCall::Pread, path("books"), ESPIPE);
  std::array<std::uint8_t, 5> into{};
  HostResult<std::size_t> got = file.value()->readAt(0, into);
  testing::disarmCalls();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 5U);
  EXPECT_EQ(testing::Bytes(into.begin(), into.end()), testing::bytesOf("books"));
}

// A file cut while it is copied is copied as far as it goes then: the copy ends
// there, and one whose length cannot be set there is a failed copy.
TEST_F(RefusedCalls, AFileCutWhileItIsCopied) {
  const std::string to = path("copy");
  testing::failCall(LibcCall::Sendfile, to, 0);
  HostResult<std::unique_ptr<HostFile>> copy = host->copy(path("books"), to);
  testing::disarmCalls();
  ASSERT_TRUE(copy.ok() && copy.value());
  EXPECT_EQ(testing::readBytes(to), testing::Bytes());

  const std::string cut = path("cut");
  testing::failCall(LibcCall::Sendfile, cut, 0);
  testing::failCall(LibcCall::Ftruncate, cut, EIO);
  const int before = testing::failuresMade();
  expectFailure(host->copy(path("books"), cut).status(), HostOperation::Copy, EIO);
  testing::disarmCalls();
  EXPECT_EQ(testing::failuresMade(), before + 2);
}

}  // namespace
}  // namespace closeout
