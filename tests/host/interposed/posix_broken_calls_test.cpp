// The POSIX host where a call fails as only broken media, a kernel without the
// call, or another process racing this one make it fail: each failure is armed
// for one call on one path (libc_faults.h), and the host must report it by its
// operation and errno, take its fall-back, or put the names back as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/diagnostic_sink.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "libc_faults.h"
#include "support/descriptor_moved.h"
#include "support/file_bytes.h"
#include "support/output_terminal.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::LibcCall;

class BrokenCalls : public ::testing::Test {
 protected:
  BrokenCalls() {
    testing::writeBytes(dir / "first", testing::bytesOf("one"));
    testing::writeBytes(dir / "second", testing::bytesOf("two"));
  }
  ~BrokenCalls() override { testing::disarmCalls(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string text(const std::string& name) const {
    const testing::Bytes bytes = testing::readBytes(dir / name);
    return std::string(bytes.begin(), bytes.end());
  }

  testing::TempDir dir;
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
};

using testing::expectFailure;

// A file whose status cannot be had: it opens, of no known type, and its length
// and identity are failures; a copy from it makes nothing; a log line to it is lost.
TEST_F(BrokenCalls, AStatusThatCannotBeHad) {
  testing::failCall(LibcCall::Fstat, path("first"), EIO, -1);
  HostResult<std::unique_ptr<HostFile>> file = host->open(path("first"), FileAccess::ReadWrite);
  ASSERT_TRUE(file.ok() && file.value());
  EXPECT_EQ(file.value()->type(), FileType::Other);
  expectFailure(file.value()->length().status(), HostOperation::Length, EIO);
  expectFailure(file.value()->identity().status(), HostOperation::Lookup, EIO);
  expectFailure(host->copy(path("first"), path("copy")).status(), HostOperation::Length, EIO);
  EXPECT_FALSE(fs::exists(dir / "copy"));
  makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + path("first")}))->writeLine("lost");
  testing::disarmCalls();
  EXPECT_EQ(text("first"), "one");
}

// A close that reports what could not be written is a failure; one interrupted
// by a signal closed the file all the same (Linux), and is none.
TEST_F(BrokenCalls, AFailedCloseIsReported) {
  struct Case {
    int errorCode;
    bool fails;
  } cases[] = {{EIO, true}, {ENOSPC, true}, {EINTR, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorCode);
    HostResult<std::unique_ptr<HostFile>> file = host->open(path("first"), FileAccess::ReadWrite);
    ASSERT_TRUE(file.ok() && file.value());
    testing::failCall(LibcCall::Close, path("first"), c.errorCode);
    const int before = testing::failuresMade();
    const HostStatus closed = file.value()->close();
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1);
    if (c.fails) {
      expectFailure(closed, HostOperation::Close, c.errorCode);
    } else {
      EXPECT_TRUE(closed.ok());
    }
  }
  // Standard output on a file whose close fails: the output reports it; a close
  // that a signal interrupted is none.
  for (const int errorCode : {EIO, EINTR}) {
    SCOPED_TRACE(errorCode);
    std::optional<HostFailure> failure;
    {
      testing::DescriptorMoved moved(STDOUT_FILENO, path("out"));
      std::unique_ptr<PagedOutput> output = openStandardOutput(Environment(), false);
      output->write("report\n");
      testing::failCall(LibcCall::Close, path("out"), errorCode);
      const int before = testing::failuresMade();
      EXPECT_TRUE(output->finish());
      EXPECT_EQ(testing::failuresMade(), before + 1);
      failure = output->failure();
    }
    testing::disarmCalls();
    EXPECT_EQ(text("out"), "report\n");
    if (errorCode == EINTR) {
      EXPECT_FALSE(failure.has_value());
      continue;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, HostOperation::Close);
    EXPECT_EQ(failure->errorCode, EIO);
    EXPECT_EQ(failure->path, "standard output");
  }
}

// A copy inside the kernel, by sendfile (never copy_file_range, which may share
// the blocks), goes on after a signal and fails on anything else; the bytes of a
// finished copy are the file's.
TEST_F(BrokenCalls, ACopyTakesItsFallBacks) {
  testing::Bytes bytes(300'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  testing::writeBytes(dir / "from", bytes);
  struct Case {
    LibcCall call;
    int errorCode;
    int fails;  // 0: the copy is whole
  } cases[] = {
      {LibcCall::Sendfile, EINTR, 0},
      {LibcCall::Sendfile, EIO, EIO},
      {LibcCall::Sendfile, ENOSPC, ENOSPC},
  };
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorCode);
    const std::string to = path("copy" + std::to_string(++copies));
    testing::failCall(c.call, to, c.errorCode);
    const int before = testing::failuresMade();
    HostResult<std::unique_ptr<HostFile>> copy = host->copy(path("from"), to);
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1);
    if (c.fails != 0) {
      expectFailure(copy.status(), HostOperation::Copy, c.fails);
      continue;
    }
    ASSERT_TRUE(copy.ok() && copy.value());
    EXPECT_EQ(testing::readBytes(to), bytes);
  }
  // Between two file systems sendfile copies; a signal does not stop it, a
  // failure does.
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  testing::ScopedTmpfs a(dir / "a", "size=1m");
  testing::ScopedTmpfs b(dir / "b", "size=1m");
  if (!a.mounted() || !b.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing::writeBytes(dir / "a" / "from", bytes);
  for (int errorCode : {EINTR, EIO}) {
    SCOPED_TRACE(errorCode);
    const std::string to = path("b/copy" + std::to_string(errorCode));
    testing::failCall(LibcCall::Sendfile, to, errorCode);
    const int before = testing::failuresMade();
    HostResult<std::unique_ptr<HostFile>> copy = host->copy(path("a/from"), to);
    testing::disarmCalls();
    EXPECT_EQ(testing::failuresMade(), before + 1) << "no sendfile";
    if (errorCode == EIO) {
      expectFailure(copy.status(), HostOperation::Copy, EIO);
    } else {
      ASSERT_TRUE(copy.ok() && copy.value());
      EXPECT_EQ(testing::readBytes(to), bytes);
    }
  }
}

// A write at an offset goes on after a signal, and a failed one is reported.
TEST_F(BrokenCalls, AWriteAtAnOffsetGoesOnAfterASignal) {
  HostResult<std::unique_ptr<HostFile>> file = host->open(path("first"), FileAccess::ReadWrite);
  ASSERT_TRUE(file.ok() && file.value());
  testing::failCall(LibcCall::Pwrite, path("first"), EINTR);
  const int before = testing::failuresMade();
  EXPECT_TRUE(file.value()->writeAt(3, testing::bytesOf("+4")).ok());
  EXPECT_EQ(testing::failuresMade(), before + 1);
  testing::failCall(LibcCall::Pwrite, path("first"), EIO);
  expectFailure(file.value()->writeAt(0, testing::bytesOf("x")), HostOperation::Write, EIO);
  testing::disarmCalls();
  EXPECT_EQ(text("first"), "one+4");
}

// The calls that give names in one step, on a kernel or a file system that
// refuses renameat2's flags: the portable way gives the same result, and a
// failure on the way leaves every file under a name with its bytes.
struct NamingCase {
  const char* name;
  bool exchange;  // else renameNew(first, second)
  bool secondThere;
  int refusal;  // what renameat2 says
  std::vector<std::tuple<LibcCall, const char*, int, int, int>>
      failures;                                            // call, name, errno, times, skip
  int errorCode;                                           // what the call reports, 0 for done
  std::vector<std::pair<const char*, const char*>> after;  // name, bytes
  std::size_t namesAfter;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

const NamingCase kNamings[] = {
    {"RenameNewWithoutFlags", false, false, ENOSYS, {}, 0, {{"second", "one"}}, 1},
    {"RenameNewOnAFileSystemWithoutThem", false, false, EOPNOTSUPP, {}, 0, {{"second", "one"}}, 1},
    {"RenameNewOntoATakenName",
     false,
     true,
     EINVAL,
     {},
     EEXIST,
     {{"first", "one"}, {"second", "two"}},
     2},
    {"RenameNewWhoseOldNameStays",
     false,
     false,
     ENOSYS,
     {{LibcCall::Unlink, "first", EACCES, 1, 0}},
     EACCES,
     {{"first", "one"}, {"second", "one"}},
     2},
    {"ExchangeWithoutFlags", true, true, ENOSYS, {}, 0, {{"first", "two"}, {"second", "one"}}, 2},
    {"ExchangeWhereEveryFreshNameIsTaken",
     true,
     true,
     ENOSYS,
     {{LibcCall::Link, "second", EEXIST, 16, 0}},
     EEXIST,
     {{"first", "one"}, {"second", "two"}},
     2},
    {"ExchangeWithoutASecondName",
     true,
     true,
     ENOSYS,
     {{LibcCall::Link, "second", EMLINK, 1, 0}},
     EMLINK,
     {{"first", "one"}, {"second", "two"}},
     2},
    {"ExchangeWhoseFirstStepFails",
     true,
     true,
     ENOSYS,
     {{LibcCall::Rename, "first", EACCES, 1, 0}},
     EACCES,
     {{"first", "one"}, {"second", "two"}},
     2},
    {"ExchangeWhoseLastStepFailsIsUndone",
     true,
     true,
     ENOSYS,
     {{LibcCall::Rename, "first", EIO, 1, 1}},
     EIO,
     {{"first", "one"}, {"second", "two"}},
     2},
    // The undoing fails as well: the first file has the second name, the second
    // file keeps the name it was given on the way.
    {"ExchangeThatCannotBeUndone",
     true,
     true,
     ENOSYS,
     {{LibcCall::Rename, "first", EIO, 2, 1}},
     EIO,
     {{"second", "one"}},
     2},
};

class PortableNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(PortableNaming, GivesTheNamesOrLeavesThem) {
  testing::TempDir dir;
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const NamingCase& c = GetParam();
  testing::writeBytes(dir / "first", testing::bytesOf("one"));
  if (c.secondThere) testing::writeBytes(dir / "second", testing::bytesOf("two"));
  const std::string first = (dir / "first").string();
  const std::string second = (dir / "second").string();
  testing::failCall(LibcCall::Renameat2, first, c.refusal, -1);
  for (const auto& [call, name, errorCode, times, skip] : c.failures) {
    testing::failCall(call, (dir / name).string(), errorCode, times, skip);
  }
  const int before = testing::failuresMade();
  const HostStatus status =
      c.exchange ? host->exchange(first, second) : host->renameNew(first, second);
  testing::disarmCalls();
  EXPECT_GT(testing::failuresMade(), before) << "renameat2 was not refused";
  EXPECT_EQ(status.ok() ? 0 : status.failure().errorCode, c.errorCode);
  if (!status.ok()) {
    EXPECT_EQ(status.failure().operation, HostOperation::Rename);
  }
  for (const auto& [name, bytes] : c.after) {
    ASSERT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(testing::readBytes(dir / name), testing::bytesOf(bytes)) << name;
  }
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, c.namesAfter);
  // No bytes are lost: "two" is under some name whenever it was there.
  if (c.secondThere) {
    bool found = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
      found = found || testing::readBytes(entry.path()) == testing::bytesOf("two");
    }
    EXPECT_TRUE(found);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, PortableNaming, ::testing::ValuesIn(kNamings),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Locks where the host answers as other systems do (EACCES for a lock that is
// held), runs out of locks, or cannot say who holds one.
TEST_F(BrokenCalls, LocksTheHostCannotGive) {
  const std::string lock = path("LOCK");
  testing::failCall(LibcCall::Fcntl, lock, EACCES, 1, 0, F_SETLK);
  HostResult<LockAttempt> held = host->tryLock(lock);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().lock, nullptr);
  EXPECT_EQ(held.value().holder, 0) << "no one holds it now";
  testing::disarmCalls();

  testing::failCall(LibcCall::Fcntl, lock, EAGAIN, 1, 0, F_SETLK);
  testing::failCall(LibcCall::Fcntl, lock, EIO, 1, 0, F_GETLK);
  held = host->tryLock(lock);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().lock, nullptr);
  EXPECT_EQ(held.value().holder, 0);
  testing::disarmCalls();

  testing::failCall(LibcCall::Fcntl, lock, ENOLCK, 1, 0, F_SETLK);
  expectFailure(host->tryLock(lock).status(), HostOperation::Lock, ENOLCK);
  testing::disarmCalls();
  testing::failCall(LibcCall::Fcntl, lock, ENOLCK, 1, 0, F_SETLKW);
  expectFailure(host->waitForLock(lock).status(), HostOperation::Lock, ENOLCK);
  testing::disarmCalls();
  testing::failCall(LibcCall::Fcntl, lock, EDEADLK, 1, 0, F_SETLKW);
  expectFailure(host->waitForLock(lock).status(), HostOperation::Lock, EDEADLK);
  testing::disarmCalls();
  HostResult<std::unique_ptr<HostLock>> got = host->waitForLock(lock);
  ASSERT_TRUE(got.ok() && got.value());
}

// A directory whose entries cannot be read (a failing disk) is a failure to list
// it, not a directory without names.
TEST_F(BrokenCalls, ADirectoryThatCannotBeRead) {
  testing::failCall(LibcCall::Readdir, dir.path().string(), EIO);
  expectFailure(host->list(dir.path().string()).status(), HostOperation::List, EIO);
  testing::disarmCalls();
  HostResult<std::vector<std::string>> listed = host->list(dir.path().string());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 2u);
}

// A pager's pipe that fails for another reason than a quit pager: the failure is
// kept, and nothing more goes to the pipe.
TEST(BrokenPager, AFailedWriteToThePagerIsKept) {
  testing::OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  testing::TempDir dir;
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(Environment({"PAGER=cat > '" + (dir / "out").string() + "'"}), true);
  ASSERT_TRUE(output->paged());
  testing::failCall(LibcCall::Write, "pipe:", EIO);
  output->write("lost\n");
  testing::disarmCalls();
  output->write("dropped\n");
  EXPECT_TRUE(output->finish());
  ASSERT_TRUE(output->failure().has_value());
  EXPECT_EQ(output->failure()->operation, HostOperation::Write);
  EXPECT_EQ(output->failure()->errorCode, EIO);
  EXPECT_EQ(testing::readBytes(dir / "out"), testing::Bytes{});
}

}  // namespace
}  // namespace closeout
