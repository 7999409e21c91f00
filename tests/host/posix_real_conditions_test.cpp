// The POSIX host against conditions the system really makes: a user without the
// rights of root, sealed and immutable files, a directory removed while open,
// pseudo file systems that refuse a flush or report a length they do not hold,
// full and separate tmpfs mounts, locks held by another open file, calls
// interrupted by a signal, a processor that answers cpuid as another would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/diagnostic_sink.h"
#include "host/environment.h"
#include "host/host.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "support/descriptor_moved.h"
#include "support/file_bytes.h"
#include "support/log_lines.h"
#include "support/output_terminal.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_dir.h"
#include "support/terminal_process.h"

extern char** environ;

namespace closeout {
namespace {

namespace fs = std::filesystem;
constexpr unsigned kNobody = 65534;

// Runs `body` on a thread of its own that has given up root for the user nobody:
// Linux keeps the user and the capabilities per thread, and the raw calls
// change this thread's alone, so the rest of the test keeps root.
void asNobody(const std::function<void()>& body) {
  std::thread thread([&] {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
      ADD_FAILURE() << "cannot become nobody: " << std::strerror(errno);
      return;
    }
    body();
  });
  thread.join();
}

// SIGUSR1 caught, without SA_RESTART, so that a blocked call it reaches returns
// EINTR; the old disposition comes back with the object.
class Interruption {
 public:
  Interruption() {
    struct sigaction catchIt {};
    catchIt.sa_handler = [](int) { ++caught(); };
    sigemptyset(&catchIt.sa_mask);
    ::sigaction(SIGUSR1, &catchIt, &previous_);
  }
  ~Interruption() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  static std::atomic<int>& caught() {
    static std::atomic<int> count{0};
    return count;
  }
  // Sends SIGUSR1 to the thread once it waits in the system call `call`
  // (SYS_read, ...), as /proc tells, and returns when the signal was caught.
  static void interruptWhenBlocked(pthread_t thread, pid_t tid, long call) {
    const std::string where = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    (void)testing::waitUntil(
        [&] {
          std::ifstream in(where);
          long now = -1;
          return in >> now && now == call;
        },
        std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Whatever releases the call waits until the signal has ended it, or the
    // call could end for that reason first.
    const int before = caught();
    ::pthread_kill(thread, SIGUSR1);
    (void)testing::waitUntil([&] { return caught() != before; }, std::chrono::seconds(2));
  }

 private:
  struct sigaction previous_ {};
};

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

class RealConditions : public ::testing::Test {
 protected:
  RealConditions() {
    testing::writeBytes(dir / "file", testing::bytesOf("abc"));
    fs::create_directory(dir / "sub");
    testing::writeBytes(dir / "sub" / "inside", testing::bytesOf("x"));
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  testing::TempDir dir;
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
};

using testing::expectFailure;

// A pipe is read from where the last read ended only: its first read at any
// other offset is refused; a read that a signal interrupts goes on.
TEST_F(RealConditions, APipeIsReadInOrderAndSignalsDoNotStopIt) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  HostResult<std::unique_ptr<HostFile>> pipe =
      host->open("/dev/fd/" + std::to_string(ends[0]), FileAccess::ReadOnly);
  ASSERT_TRUE(pipe.ok() && pipe.value());
  std::array<std::uint8_t, 4> bytes{};
  expectFailure(pipe.value()->readAt(5, bytes).status(), HostOperation::Read, ESPIPE);

  Interruption interruption;
  const int before = Interruption::caught();
  HostResult<std::size_t> read = std::size_t{0};
  pid_t reader = 0;
  std::atomic<bool> started{false};
  std::thread thread([&] {
    reader = threadId();
    started = true;
    read = pipe.value()->readAt(0, bytes);
  });
  while (!started) std::this_thread::yield();
  Interruption::interruptWhenBlocked(thread.native_handle(), reader, SYS_read);
  ASSERT_EQ(::write(ends[1], "data", 4), 4);
  ::close(ends[1]);
  thread.join();
  ::close(ends[0]);
  EXPECT_EQ(Interruption::caught(), before + 1);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "data");
}

// A file sealed against shrinking opens for writing but cannot be emptied: the
// creation over it fails and leaves its bytes.
TEST_F(RealConditions, ACreationOverASealedFileLeavesIt) {
  const int sealed = ::memfd_create("BOOK", MFD_ALLOW_SEALING | MFD_CLOEXEC);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(::write(sealed, "old", 3), 3);
  ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  HostResult<std::unique_ptr<HostFile>> created =
      host->create("/proc/self/fd/" + std::to_string(sealed));
  expectFailure(created.status(), HostOperation::Create, EPERM);
  EXPECT_EQ(created.failure().kind, HostFailureKind::Permission);
  char bytes[4] = {};
  EXPECT_EQ(::pread(sealed, bytes, sizeof bytes, 0), 3);
  EXPECT_STREQ(bytes, "old");
  ::close(sealed);
}

// A directory given a name inside itself: renameat2 refuses (EINVAL, as for a
// flag it lacks), the portable way refuses a link to a directory, and every
// name stays as it was.
TEST_F(RealConditions, ADirectoryIsNeverNamedInsideItself) {
  fs::create_directory(dir / "sub" / "inner");
  expectFailure(host->renameNew(path("sub"), path("sub/inner/moved")), HostOperation::Rename,
                EPERM);
  HostStatus exchanged = host->exchange(path("sub"), path("sub/inner"));
  expectFailure(exchanged, HostOperation::Rename, EPERM);
  EXPECT_EQ(exchanged.failure().path, path("sub/inner"));
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
    names.push_back(fs::relative(entry.path(), dir.path()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "sub", "sub/inner", "sub/inside"}));
}

// Whether a file can be replaced, asked of what is really there: a path through
// a file, a file kept fixed by its flags, files that are no regular file, and,
// as a user without root's rights, an unreadable file and a directory that may
// not be changed.
TEST_F(RealConditions, WhatCanBeReplaced) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("none", dir / "dangling");
  expectFailure(host->checkReplaceable(path("file/x")), HostOperation::Lookup, ENOTDIR);
  EXPECT_TRUE(host->checkReplaceable(path("fifo")).ok());
  EXPECT_TRUE(host->checkReplaceable(path("dangling")).ok());
  // A file system that keeps no such flags (sysfs) keeps no file fixed.
  const std::string pseudo = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (fs::exists(pseudo)) {
    EXPECT_TRUE(host->checkReplaceable(pseudo).ok());
  }
  for (const unsigned flag : {unsigned{FS_IMMUTABLE_FL}, unsigned{FS_APPEND_FL}}) {
    SCOPED_TRACE(flag);
    testing::writeBytes(dir / "fixed", testing::bytesOf("kept"));
    const int fd = ::open(path("fixed").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = static_cast<int>(flag);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      ::close(fd);
      GTEST_SKIP() << "this file system keeps no immutable or append-only flag";
    }
    const HostStatus fixed = host->checkReplaceable(path("fixed"));
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    expectFailure(fixed, HostOperation::Rename, EPERM);
    fs::remove(dir / "fixed");
  }
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  testing::writeBytes(dir / "open" / "secret", testing::bytesOf("s"));
  fs::permissions(dir / "open" / "secret", fs::perms::none);
  fs::permissions(dir / "sub", fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  asNobody([&] {
    EXPECT_TRUE(host->checkReplaceable(path("open/secret")).ok());
    expectFailure(host->checkReplaceable(path("sub/inside")), HostOperation::Rename, EACCES);
  });
}

// What is at a path, a link there not followed; a path through a file is a failure.
TEST_F(RealConditions, WhatIsAtAPath) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("file", dir / "link");
  testing::writeBytes(dir / "theirs", testing::bytesOf("t"));
  ASSERT_EQ(::chown(path("theirs").c_str(), kNobody, kNobody), 0);
  struct Case {
    const char* name;
    PathKind kind;
    bool owned;
  } cases[] = {{"fifo", PathKind::Other, true},    {"link", PathKind::SymbolicLink, true},
               {"sub", PathKind::Directory, true}, {"file", PathKind::File, true},
               {"theirs", PathKind::File, false},  {"none", PathKind::None, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostResult<PathFacts> facts = host->inspect(path(c.name));
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts.value().kind, c.kind);
    EXPECT_EQ(facts.value().ownedByUser, c.owned);
  }
  expectFailure(host->inspect(path("file/x")).status(), HostOperation::Lookup, ENOTDIR);
  fs::create_symlink("loop", dir / "loop");
  expectFailure(host->resolve(path("none")).status(), HostOperation::Lookup, ENOENT);
  expectFailure(host->resolve(path("loop")).status(), HostOperation::Lookup, ELOOP);
  HostResult<std::string> resolved = host->resolve(path("link"));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value(), fs::canonical(dir / "file").string());
  // The link of a kernel thread's program leads nowhere that can be read.
  std::ifstream comm("/proc/2/comm");
  std::string name;
  std::getline(comm, name);
  if (name == "kthreadd") {
    expectFailure(host->linkTarget("/proc/2/exe").status(), HostOperation::Lookup, ENOENT);
  }
}

// Directories made and removed: one already there, one in a missing directory,
// one that is not empty, one that is a file.
TEST_F(RealConditions, DirectoriesMadeAndRemoved) {
  HostResult<bool> made = host->makeDirectory(path("new"));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made.value());
  EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::all, fs::perms::owner_all);
  made = host->makeDirectory(path("new"));
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE(made.value());
  expectFailure(host->makeDirectory(path("none/new")).status(), HostOperation::MakeDirectory,
                ENOENT);
  HostResult<bool> removed = host->removeDirectory(path("new"));
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value());
  removed = host->removeDirectory(path("new"));
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed.value());
  expectFailure(host->removeDirectory(path("sub")).status(), HostOperation::Delete, ENOTEMPTY);
  expectFailure(host->removeDirectory(path("file")).status(), HostOperation::Delete, ENOTDIR);
  EXPECT_TRUE(fs::exists(dir / "sub" / "inside"));
}

// Listing and flushing directories: a missing one, a file, a directory removed
// while it is open (it holds no names, not even . and ..), a pseudo file system
// that has no stable storage to flush to.
TEST_F(RealConditions, DirectoriesListedAndFlushed) {
  HostResult<std::vector<std::string>> listed = host->list(path("sub"));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), std::vector<std::string>{"inside"});
  expectFailure(host->list(path("none")).status(), HostOperation::List, ENOENT);
  expectFailure(host->list(path("file")).status(), HostOperation::List, ENOTDIR);
  fs::create_directory(dir / "gone");
  const int gone = ::open(path("gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(gone, 0);
  fs::remove(dir / "gone");
  listed = host->list("/proc/self/fd/" + std::to_string(gone));
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed.value().empty());
  ::close(gone);
  expectFailure(host->flushDirectory(path("none")), HostOperation::Flush, ENOENT);
  expectFailure(host->flushDirectory("/proc"), HostOperation::Flush, EINVAL);
}

// A sparse file of 4 GiB with 64 KiB of data at its start, in its middle and
// at its end is copied as it is: the same bytes at every offset and length, and
// the holes left holes (a copy filled whole would take 4 GiB of blocks).
TEST_F(RealConditions, ASparseFileIsCopiedWithItsHoles) {
  constexpr off_t kLength = off_t{4} << 30U;
  const std::string from = path("sparse");
  const int fd = ::open(from.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kLength), 0);
  std::vector<std::uint8_t> data(std::size_t{64} * 1024);
  const off_t places[] = {0, kLength / 2 + 4096, kLength - static_cast<off_t>(data.size())};
  for (off_t at : places) {
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(at) / 4096 + i) % 251);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
  }
  ::close(fd);
  HostResult<std::unique_ptr<HostFile>> copy = host->copy(from, path("copy"));
  ASSERT_TRUE(copy.ok() && copy.value());
  ASSERT_TRUE(copy.value()->close().ok());
  struct stat status {};
  ASSERT_EQ(::stat(path("copy").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, kLength);
  EXPECT_LT(status.st_blocks * 512, off_t{16} << 20U) << "holes filled";
  const int in = ::open(path("copy").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  std::vector<std::uint8_t> read(data.size());
  for (off_t at : places) {
    SCOPED_TRACE(at);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(at) / 4096 + i) % 251);
    ASSERT_EQ(::pread(in, read.data(), read.size(), at), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, data);
  }
  // A hole reads as zero bytes.
  ASSERT_EQ(::pread(in, read.data(), read.size(), kLength / 4), static_cast<ssize_t>(read.size()));
  EXPECT_EQ(read, std::vector<std::uint8_t>(read.size(), 0));
  ::close(in);
}

// Copies inside the kernel: from nothing, from a FIFO, onto a name taken, across
// two file systems, from a pseudo file shorter than its length, onto a full disk.
TEST_F(RealConditions, CopiesOfRealFiles) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  HostResult<std::unique_ptr<HostFile>> copy = host->copy(path("none"), path("to"));
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.failure().kind, HostFailureKind::NotFound);
  copy = host->copy(path("fifo"), path("to"));
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.failure().notRegular, FileType::Fifo);
  copy = host->copy(path("sub/inside"), path("file"));
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.failure().kind, HostFailureKind::Exists);
  EXPECT_EQ(testing::readBytes(dir / "file"), testing::bytesOf("abc"));
  EXPECT_FALSE(fs::exists(dir / "to"));

  // A file of sysfs says it holds a page and holds a line: the copy holds the line.
  const std::string pseudo = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (fs::exists(pseudo)) {
    copy = host->copy(pseudo, path("line"));
    ASSERT_TRUE(copy.ok() && copy.value());
    std::ifstream in(pseudo);
    std::stringstream line;
    line << in.rdbuf();
    EXPECT_EQ(testing::readBytes(dir / "line"), testing::bytesOf(line.str()));
  }

  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  testing::ScopedTmpfs a(dir / "a", "size=64k");
  testing::ScopedTmpfs b(dir / "b", "size=64k");
  if (!a.mounted() || !b.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing::Bytes bytes(40'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  testing::writeBytes(dir / "a" / "from", bytes);
  copy = host->copy(path("a/from"), path("b/across"));
  ASSERT_TRUE(copy.ok() && copy.value());
  EXPECT_EQ(testing::readBytes(dir / "b" / "across"), bytes);
  // Both disks are full now for a second copy: within one, and across.
  for (const char* to : {"a/again", "b/again"}) {
    SCOPED_TRACE(to);
    copy = host->copy(path("a/from"), path(to));
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.failure().operation, HostOperation::Copy);
    EXPECT_EQ(copy.failure().kind, HostFailureKind::NoSpace);
  }
  EXPECT_EQ(testing::readBytes(dir / "a" / "from"), bytes);
}

// The room of a file system: what a tmpfs of 64 KiB has left, in its pages, as
// files take them; none counted on a file system that counts no blocks (/proc);
// a failure for a path that leads nowhere.
TEST_F(RealConditions, TheRoomLeftOnAFileSystem) {
  fs::create_directory(dir / "disk");
  testing::ScopedTmpfs disk(dir / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  HostResult<std::optional<FileSystemRoom>> room = host->room(path("disk"));
  ASSERT_TRUE(room.ok() && room.value());
  EXPECT_EQ(room.value()->blockSize, page);
  EXPECT_EQ(room.value()->free, std::uint64_t{64} * 1024);
  testing::writeBytes(dir / "disk" / "BOOK", testing::Bytes(2 * page + 1));
  room = host->room(path("disk/BOOK"));
  ASSERT_TRUE(room.ok() && room.value());
  EXPECT_EQ(room.value()->free, std::uint64_t{64} * 1024 - 3 * page);

  room = host->room("/proc");
  ASSERT_TRUE(room.ok());
  EXPECT_FALSE(room.value().has_value());
  expectFailure(host->room(path("none")).status(), HostOperation::Measure, ENOENT);
  expectFailure(host->room(path("file/x")).status(), HostOperation::Measure, ENOTDIR);
}

// A lock held through another open file (an open-file-description lock): it is
// not given at once, a wait for it goes on through a signal and ends when the
// lock is let go; a lock in a missing directory is a failure.
TEST_F(RealConditions, LocksHeldElsewhere) {
  const std::string lock = path("LOCK");
  const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &held), 0);
  HostResult<LockAttempt> attempt = host->tryLock(lock);
  ASSERT_TRUE(attempt.ok());
  EXPECT_EQ(attempt.value().lock, nullptr);

  Interruption interruption;
  const int before = Interruption::caught();
  HostResult<std::unique_ptr<HostLock>> waited = std::unique_ptr<HostLock>();
  pid_t waiter = 0;
  std::atomic<bool> started{false};
  std::thread thread([&] {
    waiter = threadId();
    started = true;
    waited = host->waitForLock(lock);
  });
  while (!started) std::this_thread::yield();
  Interruption::interruptWhenBlocked(thread.native_handle(), waiter, SYS_fcntl);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(other);  // lets the lock go
  thread.join();
  EXPECT_EQ(Interruption::caught(), before + 1);
  ASSERT_TRUE(waited.ok());
  EXPECT_NE(waited.value(), nullptr);

  expectFailure(host->tryLock(path("none/LOCK")).status(), HostOperation::Lock, ENOENT);
  expectFailure(host->waitForLock(path("none/LOCK")).status(), HostOperation::Lock, ENOENT);
}

// A program started without standard output: nothing written is no failure,
// and a write is one.
TEST(RealOutput, WithoutStandardOutput) {
  std::optional<HostFailure> quiet;
  std::optional<HostFailure> written;
  {
    testing::DescriptorMoved closed(STDOUT_FILENO, "");
    std::unique_ptr<PagedOutput> nothing = openStandardOutput(Environment(), true);
    nothing->write("");
    EXPECT_TRUE(nothing->finish());
    quiet = nothing->failure();
    std::unique_ptr<PagedOutput> something = openStandardOutput(Environment(), false);
    something->write("x");
    something->finish();
    written = something->failure();
  }
  EXPECT_FALSE(quiet.has_value());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->operation, HostOperation::Write);
  EXPECT_EQ(written->errorCode, EBADF);
}

// A write to a full pipe waits, goes on through a signal, and ends whole.
TEST(RealOutput, AWriteGoesOnThroughASignal) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string text(static_cast<std::size_t>(capacity) * 2, 'w');
  // The pipe full before the write starts, so that it waits with nothing written.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string filler;
  while (::write(ends[1], "f", 1) == 1) filler += 'f';
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  Interruption interruption;
  const int before = Interruption::caught();
  std::string read;
  const pthread_t writer = ::pthread_self();
  const pid_t writerId = threadId();
  std::thread reader([&] {
    Interruption::interruptWhenBlocked(writer, writerId, SYS_write);
    char buffer[4096];
    while (read.size() < filler.size() + text.size()) {
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      read.append(buffer, static_cast<std::size_t>(n));
    }
  });
  std::optional<HostFailure> failure;
  {
    std::unique_ptr<PagedOutput> output = openStandardOutput(Environment(), false);
    output->write(text);
    failure = output->failure();
  }
  reader.join();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(ends[0]);
  EXPECT_EQ(Interruption::caught(), before + 1);
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(read, filler + text);
}

// The pager's end awaited where the program does not reap its children (SIGCHLD
// ignored) and where a signal comes while waiting: the text is shown all the same.
TEST(RealOutput, ThePagersEndAwaitedThroughSignals) {
  testing::TempDir dir;
  const std::string out = (dir / "out").string();
  for (const bool reapedByTheKernel : {true, false}) {
    SCOPED_TRACE(reapedByTheKernel ? "SIGCHLD ignored" : "a signal while waiting");
    testing::OutputOnATerminal terminal;
    ASSERT_TRUE(terminal.ready());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    if (reapedByTheKernel) ::sigaction(SIGCHLD, &ignore, &before);
    Interruption interruption;
    const int caught = Interruption::caught();
    std::unique_ptr<PagedOutput> output =
        openStandardOutput(Environment({"PAGER=cat > '" + out + "'; sleep 0.2"}), true);
    ASSERT_TRUE(output->paged());
    output->write("report\n");
    const pthread_t waiting = ::pthread_self();
    const pid_t waitingId = threadId();
    std::thread signaller([&] {
      if (!reapedByTheKernel) Interruption::interruptWhenBlocked(waiting, waitingId, SYS_wait4);
    });
    EXPECT_TRUE(output->finish());
    signaller.join();
    if (reapedByTheKernel) ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_EQ(Interruption::caught(), caught + (reapedByTheKernel ? 0 : 1));
    EXPECT_EQ(testing::readBytes(out), testing::bytesOf("report\n"));
  }
}

// A user who may start no more processes gets the text on the terminal itself,
// and SIGPIPE as it was.
TEST(RealOutput, APagerThatCannotBeStartedWritesDirectly) {
  testing::OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
  struct sigaction pipeBefore {};
  ::sigaction(SIGPIPE, nullptr, &pipeBefore);
  bool paged = true;
  asNobody([&] {
    struct rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
    std::unique_ptr<PagedOutput> output =
        openStandardOutput(Environment({"PAGER=cat > /dev/null"}), true);
    paged = output->paged();
    output->write("direct\n");
    EXPECT_TRUE(output->finish());
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &before), 0);
  EXPECT_FALSE(paged);
  EXPECT_NE(terminal.drain().find("direct"), std::string::npos);
  struct sigaction pipeAfter {};
  ::sigaction(SIGPIPE, nullptr, &pipeAfter);
  EXPECT_EQ(pipeAfter.sa_handler, pipeBefore.sa_handler);
}

std::string textOf(const fs::path& path) {
  const testing::Bytes bytes = testing::readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Logs the host will not open are lost without a word (a path through a file,
// a log the user may not write); a log that must not be written is refused
// with a warning only where standard error is no terminal; files of the run on
// another disk, or in a directory that is gone, do not keep a log off.
TEST_F(RealConditions, LogsThatCannotOrMustNotBeWritten) {
  const std::string errors = path("errors");
  {
    testing::DescriptorMoved caught(STDERR_FILENO, errors);
    makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + path("file/x")}))->writeLine("one");
  }
  EXPECT_EQ(textOf(errors), "one\n");

  fs::permissions(dir.path(), fs::perms::all);
  testing::writeBytes(dir / "theirs.log", testing::bytesOf("kept\n"));
  asNobody([&] {
    makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + path("theirs.log")}))->writeLine("two");
  });
  EXPECT_EQ(textOf(dir / "theirs.log"), "kept\n");

  {
    testing::OutputOnATerminal terminal(STDERR_FILENO);
    ASSERT_TRUE(terminal.ready());
    const std::unique_ptr<DiagnosticSink> sink =
        makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + path("sub")}));
    sink->writeLine("three");
    sink->writeLine("four");
    // A terminal is the screen's display: its lines wait until the screen is done.
    EXPECT_EQ(terminal.drain(), "");
    sink->screenComplete();
    sink->writeLine("five");
    // Then the held lines in their order, the log's refusal among them, and each
    // line from then on as it comes.
    EXPECT_EQ(terminal.drain(), "three\r\ncloseout: warning: CLOSEOUT_LOG=" + path("sub") +
                                    " is a directory, not a regular file; no diagnostic line is "
                                    "written to it\r\nfour\r\nfive\r\n");
  }

  fs::create_directory(dir / "disk");
  testing::ScopedTmpfs disk(dir / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing::writeBytes(dir / "disk" / "BOOK", testing::bytesOf("b"));
  testing::writeBytes(dir / "run.log", testing::Bytes{});
  for (const char* log : {"run.log", "LOG"}) {
    SCOPED_TRACE(log);
    const std::unique_ptr<DiagnosticSink> sink =
        makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + path(log)}));
    sink->keepLogOff(path("disk/BOOK"), "the book");
    sink->keepLogOff(path("gone/LOG"), "the log of another run");
    sink->writeLine("five");
    EXPECT_EQ(testing::logAsStandardError(textOf(dir / log)), "closeout: five\n");
  }
}

// A process whose environment was cleared (environ is null) has none.
TEST(RealEnvironment, AClearedEnvironmentIsEmpty) {
  char** const saved = environ;
  environ = nullptr;
  const Environment cleared = processEnvironment();
  environ = saved;
  EXPECT_TRUE(cleared.entries().empty());
  EXPECT_EQ(cleared.find("PATH"), std::nullopt);
}

// Every operation and file type is named in the host's words.
TEST(HostNames, EveryOperationAndFileTypeHasItsName) {
  const std::pair<HostOperation, const char*> operations[] = {
      {HostOperation::Lookup, "look up"}, {HostOperation::Open, "open"},
      {HostOperation::Create, "create"},  {HostOperation::Read, "read"},
      {HostOperation::Write, "write"},    {HostOperation::Length, "length"},
      {HostOperation::Flush, "flush"},    {HostOperation::Close, "close"},
      {HostOperation::Delete, "delete"},  {HostOperation::Rename, "rename"},
      {HostOperation::Start, "start"},    {HostOperation::MakeDirectory, "make directory"},
      {HostOperation::List, "list"},      {HostOperation::Copy, "copy"},
      {HostOperation::Lock, "lock"},      {HostOperation::Measure, "measure room"}};
  for (const auto& [operation, name] : operations) EXPECT_STREQ(hostOperationName(operation), name);
  const std::pair<FileType, const char*> types[] = {
      {FileType::Regular, "a regular file"},
      {FileType::Directory, "a directory"},
      {FileType::Fifo, "a FIFO"},
      {FileType::CharacterDevice, "a character device"},
      {FileType::BlockDevice, "a block device"},
      {FileType::Socket, "a socket"},
      {FileType::Other, "a file of another kind"}};
  for (const auto& [type, name] : types) EXPECT_STREQ(fileTypeName(type), name);
}

}  // namespace
}  // namespace closeout
