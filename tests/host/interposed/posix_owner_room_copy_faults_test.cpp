// The POSIX host where giving a file its owner, measuring a file system's room
// or copying a file around its holes fails inside a call: each failure is armed
// for one call on one path (libc_faults.h), and the host must report it by its
// operation, errno and path, change nothing it was not yet told it may, or take
// its fall-back and still give the file's exact bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace
}  // namespace closeout
