// The POSIX host file system on real files, devices and directories: what it
// reports as missing, what as a failure with its errno, and the read-only
// fallback of an open for writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/terminal_device.h"
#include "support/file_bytes.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() {
    testing::writeBytes(dir / "file", testing::bytesOf("abc"));
    fs::create_directory(dir / "sub");
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  testing::TempDir dir;
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
};

TEST_F(PosixFileSystemTest, MissingFilesAreNotFailures) {
  EXPECT_TRUE(host->exists(path("file")).value());
  EXPECT_FALSE(host->exists(path("none")).value());
  // A path through a file is as missing as one through a missing directory.
  EXPECT_FALSE(host->exists(path("file/x")).value());
  HostResult<std::unique_ptr<HostFile>> none = host->open(path("none"), FileAccess::ReadWrite);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), nullptr);
  EXPECT_FALSE(host->remove(path("none")).value());
  EXPECT_TRUE(host->isDirectory(dir.path().string()).value());
  EXPECT_FALSE(host->isDirectory(path("file")).value());
}

// Opens of FIFOs without a writer or reader, of devices, directories and sockets
// never wait, and the file says what it is; a directory opened for writing and
// a creation over anything but a regular file are refused for what is there,
// which stays as it was.
TEST_F(PosixFileSystemTest, OpensNeverWaitAndTellWhatTheFileIs) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/zero", dir / "zero");

  // An open that would wait is released by a writer and a reader of the FIFO.
  auto openWithin = [&](const std::string& at, FileAccess access) {
    std::packaged_task<HostResult<std::unique_ptr<HostFile>>()> task(
        [&] { return host->open(at, access); });
    std::future<HostResult<std::unique_ptr<HostFile>>> opened = task.get_future();
    std::thread thread(std::move(task));
    const bool inTime = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) {
      const int release = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK);
      thread.join();
      ::close(release);
    } else {
      thread.join();
    }
    EXPECT_TRUE(inTime) << "opening " << at << " waited";
    return opened.get();
  };
  struct Case {
    std::string name;
    FileAccess access;
    FileType type;
  } cases[] = {
      {"file", FileAccess::ReadWrite, FileType::Regular},
      {"fifo", FileAccess::ReadOnly, FileType::Fifo},
      {"fifo", FileAccess::ReadWrite, FileType::Fifo},
      {"zero", FileAccess::ReadOnly, FileType::CharacterDevice},
      {"zero", FileAccess::ReadWrite, FileType::CharacterDevice},
      {"sub", FileAccess::ReadOnly, FileType::Directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.access == FileAccess::ReadOnly ? " to read" : " to write"));
    HostResult<std::unique_ptr<HostFile>> opened = openWithin(path(c.name), c.access);
    ASSERT_TRUE(opened.ok() && opened.value());
    EXPECT_EQ(opened.value()->type(), c.type);
  }
  // A FIFO without a writer reads as empty, at once.
  HostResult<std::unique_ptr<HostFile>> fifo = openWithin(path("fifo"), FileAccess::ReadOnly);
  std::array<std::uint8_t, 4> bytes{};
  ASSERT_TRUE(fifo.ok() && fifo.value());
  // It is read in order, as a stream: from where the last read ended, nowhere else.
  HostResult<std::size_t> empty = fifo.value()->readAt(0, bytes);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), 0u);
  EXPECT_FALSE(fifo.value()->readAt(2, bytes).ok());

  HostResult<std::unique_ptr<HostFile>> directory = host->open(path("sub"), FileAccess::ReadWrite);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.failure().notRegular, FileType::Directory);
  EXPECT_EQ(hostFailureText(directory.failure()), "a directory, not a regular file");

  struct Refused {
    std::string name;
    FileType type;
  } refused[] = {{"fifo", FileType::Fifo},
                 {"socket", FileType::Socket},
                 {"sub", FileType::Directory},
                 {"zero", FileType::CharacterDevice}};
  for (const Refused& r : refused) {
    SCOPED_TRACE("create over " + r.name);
    const fs::file_status before = fs::status(dir / r.name);
    HostResult<std::unique_ptr<HostFile>> created = host->create(path(r.name));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.failure().operation, HostOperation::Create);
    EXPECT_EQ(created.failure().notRegular, r.type);
    EXPECT_EQ(fs::status(dir / r.name).type(), before.type());
  }
  ::close(listening);

  // Only a regular file is emptied by a creation.
  HostResult<std::unique_ptr<HostFile>> created = host->create(path("file"));
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(fs::file_size(dir / "file"), 0u);
}

TEST_F(PosixFileSystemTest, LinksTellWhatTheyHold) {
  fs::create_symlink("file", dir / "link");
  fs::create_symlink("none", dir / "dangling");
  struct Case {
    std::string name;
    std::optional<std::string> target;
  } cases[] = {{"link", "file"},
               {"dangling", "none"},
               {"file", std::nullopt},
               {"none", std::nullopt},
               {"file/x", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostResult<std::optional<std::string>> target = host->linkTarget(path(c.name));
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target.value(), c.target);
  }
}

// Two paths of one file give one identity, the identity its open file reports;
// a missing file has none.
TEST_F(PosixFileSystemTest, IdentitiesOfPathsAndOpenFiles) {
  fs::create_symlink(dir / "file", dir / "link");
  HostResult<std::optional<FileIdentity>> file = host->identityOf(path("file"));
  HostResult<std::optional<FileIdentity>> link = host->identityOf(path("link"));
  ASSERT_TRUE(file.ok() && link.ok() && file.value() && link.value());
  EXPECT_EQ(*file.value(), *link.value());
  HostResult<std::unique_ptr<HostFile>> open = host->open(path("link"), FileAccess::ReadOnly);
  ASSERT_TRUE(open.ok() && open.value());
  HostResult<FileIdentity> opened = open.value()->identity();
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value(), *file.value());
  EXPECT_TRUE(open.value()->identity().status().ok());
  EXPECT_NE(*host->identityOf(path("sub")).value(), *file.value());
  for (const char* missing : {"none", "file/x"}) {
    HostResult<std::optional<FileIdentity>> none = host->identityOf(path(missing));
    ASSERT_TRUE(none.ok()) << missing;
    EXPECT_FALSE(none.value().has_value()) << missing;
  }
  HostResult<std::optional<FileIdentity>> tooLong = host->identityOf(path(std::string(300, 'x')));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.failure().operation, HostOperation::Lookup);
  EXPECT_EQ(tooLong.failure().errorCode, ENAMETOOLONG);
}

// A program that is running cannot be written: it opens for reading, and its
// writes are refused with the reason the host gave for the open.
TEST_F(PosixFileSystemTest, ARunningProgramOpensForReadingOnly) {
  HostResult<std::unique_ptr<HostFile>> self = host->open("/proc/self/exe", FileAccess::ReadWrite);
  ASSERT_TRUE(self.ok() && self.value());
  std::array<std::uint8_t, 4> magic{};
  ASSERT_TRUE(self.value()->readAt(0, magic).ok());
  EXPECT_EQ(magic, (std::array<std::uint8_t, 4>{0x7f, 'E', 'L', 'F'}));
  HostStatus written = self.value()->writeAt(0, magic);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().operation, HostOperation::Write);
  EXPECT_EQ(written.failure().errorCode, ETXTBSY);
}

TEST_F(PosixFileSystemTest, OtherFailuresCarryTheOperationAndTheErrno) {
  const std::string longName = path(std::string(300, 'x'));
  fs::create_symlink("loop", dir / "loop");
  struct Case {
    std::string what;
    HostStatus status;
    HostOperation operation;
    int errorCode;
  } cases[] = {
      {"look up a name too long", host->exists(longName).status(), HostOperation::Lookup,
       ENAMETOOLONG},
      {"open through a file", host->open(path("file/x"), FileAccess::ReadOnly).status(),
       HostOperation::Open, ENOTDIR},
      {"open a directory for writing",
       host->open(dir.path().string(), FileAccess::ReadWrite).status(), HostOperation::Open,
       EISDIR},
      {"create in a missing directory", host->create(path("none/x")).status(),
       HostOperation::Create, ENOENT},
      {"delete a directory", host->remove(path("sub")).status(), HostOperation::Delete, EISDIR},
      {"look up the link of a name too long", host->linkTarget(longName).status(),
       HostOperation::Lookup, ENAMETOOLONG},
      {"look up a link through a loop of links", host->linkTarget(path("loop/x")).status(),
       HostOperation::Lookup, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.failure().operation, c.operation);
    EXPECT_EQ(c.status.failure().errorCode, c.errorCode);
  }
}

// What the host met, sorted into kinds at the seam, on real paths: the layers
// above tell failures apart by kind alone. Whether a directory is there is a
// question with an answer of its own: a failure to look it up is not "no".
TEST_F(PosixFileSystemTest, RealFailuresAreSortedIntoKinds) {
  fs::create_symlink("loop", dir / "loop");
  const std::string longName = path(std::string(300, 'x'));
  HostResult<std::unique_ptr<HostFile>> self = host->open("/proc/self/exe", FileAccess::ReadWrite);
  ASSERT_TRUE(self.ok() && self.value());
  HostResult<std::unique_ptr<HostFile>> full = host->open("/dev/full", FileAccess::ReadWrite);
  ASSERT_TRUE(full.ok() && full.value());
  const std::array<std::uint8_t, 4> bytes = {1, 2, 3, 4};
  struct Case {
    std::string what;
    HostStatus status;
    HostOperation operation;
    HostFailureKind kind;
  } cases[] = {
      {"is a name too long a directory", host->isDirectory(longName).status(),
       HostOperation::Lookup, HostFailureKind::NameTooLong},
      {"is a link to itself a directory", host->isDirectory(path("loop")).status(),
       HostOperation::Lookup, HostFailureKind::Loop},
      {"look up through a link to itself", host->exists(path("loop/x")).status(),
       HostOperation::Lookup, HostFailureKind::Loop},
      {"the identity of a name too long", host->identityOf(longName).status(),
       HostOperation::Lookup, HostFailureKind::NameTooLong},
      {"open through a file", host->open(path("file/x"), FileAccess::ReadOnly).status(),
       HostOperation::Open, HostFailureKind::NotDirectory},
      {"open a directory for writing",
       host->open(dir.path().string(), FileAccess::ReadWrite).status(), HostOperation::Open,
       HostFailureKind::NotRegular},
      {"create in a missing directory", host->create(path("none/x")).status(),
       HostOperation::Create, HostFailureKind::NotFound},
      {"delete a directory", host->remove(path("sub")).status(), HostOperation::Delete,
       HostFailureKind::IsDirectory},
      {"rename a directory onto a file", host->rename(path("sub"), path("file")),
       HostOperation::Rename, HostFailureKind::NotDirectory},
      {"write a running program", self.value()->writeAt(0, bytes), HostOperation::Write,
       HostFailureKind::Permission},
      {"write a full device", full.value()->writeAt(0, bytes), HostOperation::Write,
       HostFailureKind::NoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.failure().operation, c.operation);
    EXPECT_EQ(c.status.failure().kind, c.kind);
    EXPECT_FALSE(hostFailureText(c.status.failure()).empty());
  }
  for (const std::string& nothing : {path("none"), path("file/x"), path("file")}) {
    HostResult<bool> directory = host->isDirectory(nothing);
    ASSERT_TRUE(directory.ok()) << nothing;
    EXPECT_FALSE(directory.value()) << nothing;
  }
}

// A host that keeps its files elsewhere reports a failure by its kind; it carries
// the host's usual value of that kind, so that its text is the host's and sorting
// the value again gives the same kind.
TEST(HostFailureTest, AFailureMadeByKindIsOfThatKind) {
  using Kind = HostFailureKind;
  for (Kind kind :
       {Kind::NotFound, Kind::Exists, Kind::NoSpace, Kind::FileTooLarge, Kind::ReadOnlyMedium,
        Kind::NotReady, Kind::Permission, Kind::Busy, Kind::TooManyOpen, Kind::NotDirectory,
        Kind::IsDirectory, Kind::NameTooLong, Kind::Loop, Kind::Other}) {
    const HostFailure byKind{HostOperation::Open, kind, "p"};
    SCOPED_TRACE(hostFailureText(byKind));
    EXPECT_EQ(byKind.kind, kind);
    EXPECT_EQ(HostFailure(HostOperation::Open, byKind.errorCode, "p").kind, kind);
    EXPECT_EQ(hostFailureText(byKind), std::strerror(byKind.errorCode));
  }
  EXPECT_EQ(hostFailureText(HostFailure(HostOperation::Open, HostFailureKind::NotFound, "p")),
            "No such file or directory");
  // A file refused for its type says what it is; one of a host that cannot say
  // is a file of another kind.
  const HostFailure fifo{HostOperation::Open, FileType::Fifo, "p"};
  EXPECT_EQ(fifo.kind, HostFailureKind::NotRegular);
  EXPECT_EQ(hostFailureText(fifo), "a FIFO, not a regular file");
  const HostFailure byKind{HostOperation::Open, HostFailureKind::NotRegular, "p"};
  EXPECT_EQ(byKind.kind, HostFailureKind::NotRegular);
  EXPECT_EQ(hostFailureText(byKind), "a file of another kind, not a regular file");
}

TEST_F(PosixFileSystemTest, FilesThatRefuseReadsWritesAndFlushes) {
  // A directory opens for reading, but its bytes cannot be read.
  HostResult<std::unique_ptr<HostFile>> directory =
      host->open(dir.path().string(), FileAccess::ReadOnly);
  ASSERT_TRUE(directory.ok() && directory.value());
  std::array<std::uint8_t, 16> buffer{};
  HostResult<std::size_t> read = directory.value()->readAt(0, buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.failure().operation, HostOperation::Read);
  EXPECT_EQ(read.failure().errorCode, EISDIR);

  // A device that is always full.
  HostResult<std::unique_ptr<HostFile>> full = host->open("/dev/full", FileAccess::ReadWrite);
  ASSERT_TRUE(full.ok() && full.value());
  const std::array<std::uint8_t, 4> bytes = {1, 2, 3, 4};
  HostStatus written = full.value()->writeAt(0, bytes);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().operation, HostOperation::Write);
  EXPECT_EQ(written.failure().errorCode, ENOSPC);

  // A pipe has no stable storage to flush to.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  HostResult<std::unique_ptr<HostFile>> fifo = host->open(path("fifo"), FileAccess::ReadWrite);
  ASSERT_TRUE(fifo.ok() && fifo.value());
  HostStatus flushed = fifo.value()->flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.failure().operation, HostOperation::Flush);
  EXPECT_EQ(flushed.failure().errorCode, EINVAL);
  EXPECT_TRUE(fifo.value()->close().ok());
}

// A file the host will not open for writing is opened for reading; its writes
// then fail as a write-protected disk's do.
TEST_F(PosixFileSystemTest, AReadOnlyMediumOpensForReading) {
  fs::create_directory(dir / "medium");
  testing::ScopedTmpfs medium(dir / "medium", "size=64k");
  if (!medium.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing::writeBytes(dir / "medium" / "BOOK", testing::bytesOf("old"));
  ASSERT_TRUE(medium.remount("remount,ro"));
  HostResult<std::unique_ptr<HostFile>> file =
      host->open(path("medium/BOOK"), FileAccess::ReadWrite);
  ASSERT_TRUE(file.ok() && file.value());
  std::array<std::uint8_t, 3> bytes{};
  ASSERT_TRUE(file.value()->readAt(0, bytes).ok());
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{'o', 'l', 'd'}));
  HostStatus written = file.value()->writeAt(0, bytes);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().errorCode, EROFS);
  EXPECT_EQ(written.failure().kind, HostFailureKind::ReadOnlyMedium);
  EXPECT_TRUE(file.value()->close().ok());
  HostResult<std::unique_ptr<HostFile>> created = host->create(path("medium/NEW"));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.failure().errorCode, EROFS);
  EXPECT_EQ(created.failure().kind, HostFailureKind::ReadOnlyMedium);
}

// New files under fresh names: each a regular file of its own, never an
// existing file nor one reached through a link at a name.
TEST_F(PosixFileSystemTest, FreshNamesAreNewFilesOfTheirOwn) {
  fs::create_symlink(dir / "file", dir / "S.KEY.new");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    HostResult<std::unique_ptr<HostFile>> file = createFileBeside(*host, path("S.KEY"));
    ASSERT_TRUE(file.ok()) << file.failure().errorCode;
    const std::string name = file.value()->path();
    EXPECT_EQ(name.rfind(path("S.KEY.tmp-"), 0), 0u) << name;
    EXPECT_EQ(name.size(), path("S.KEY.tmp-").size() + 12) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(testing::readBytes(dir / "file"), testing::bytesOf("abc"));
  HostResult<std::unique_ptr<HostFile>> through = createFileBeside(*host, path("none/S.KEY"));
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.failure().errorCode, ENOENT);
}

struct RenameCase {
  const char* name;
  HostStatus (*call)(HostFileSystem&, const std::string&, const std::string&);
  bool secondThere;
  int errorCode;           // 0: done
  const char* firstAfter;  // the bytes under each name afterwards, "" for no file
  const char* secondAfter;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

const RenameCase kRenames[] = {
    {"ExchangeSwaps",
     [](HostFileSystem& h, const std::string& a, const std::string& b) { return h.exchange(a, b); },
     true, 0, "two", "one"},
    {"ExchangeNeedsBoth",
     [](HostFileSystem& h, const std::string& a, const std::string& b) { return h.exchange(a, b); },
     false, ENOENT, "one", ""},
    {"RenameNewTakesAFreeName",
     [](HostFileSystem& h, const std::string& a, const std::string& b) {
       return h.renameNew(a, b);
     },
     false, 0, "", "one"},
    {"RenameNewLeavesATakenName",
     [](HostFileSystem& h, const std::string& a, const std::string& b) {
       return h.renameNew(a, b);
     },
     true, EEXIST, "one", "two"},
};

class PosixNames : public ::testing::TestWithParam<RenameCase> {};

TEST_P(PosixNames, AreGivenInOneStep) {
  testing::TempDir dir;
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  testing::writeBytes(dir / "first", testing::bytesOf("one"));
  if (GetParam().secondThere) testing::writeBytes(dir / "second", testing::bytesOf("two"));
  const HostStatus status =
      GetParam().call(*host, (dir / "first").string(), (dir / "second").string());
  EXPECT_EQ(status.ok() ? 0 : status.failure().errorCode, GetParam().errorCode);
  for (auto [name, expected] :
       {std::pair{"first", GetParam().firstAfter}, std::pair{"second", GetParam().secondAfter}}) {
    if (std::string(expected).empty()) {
      EXPECT_FALSE(fs::exists(dir / name)) << name;
    } else {
      EXPECT_EQ(testing::readBytes(dir / name), testing::bytesOf(expected)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, PosixNames, ::testing::ValuesIn(kRenames),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(PosixFileSystemTest, ADirectoryCannotBeReplaced) {
  const HostStatus status = host->checkReplaceable(path("sub"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().errorCode, EISDIR);
  EXPECT_TRUE(host->checkReplaceable(path("file")).ok());
  EXPECT_TRUE(host->checkReplaceable(path("none")).ok());
  EXPECT_TRUE(host->flushDirectory(path("sub")).ok());
}

// A pipe has no length and no offsets: it is read in order to its end.
TEST(PosixStream, APipeIsReadInOrderToItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text(100'000, 'p');
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(ends[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  HostResult<std::unique_ptr<HostFile>> file =
      host->open("/dev/fd/" + std::to_string(ends[0]), FileAccess::ReadOnly);
  ASSERT_TRUE(file.ok() && file.value());
  std::string read;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    HostResult<std::size_t> got = file.value()->readAt(read.size(), chunk);
    ASSERT_TRUE(got.ok()) << got.failure().errorCode;
    if (got.value() == 0) break;
    read.append(reinterpret_cast<const char*>(chunk.data()), got.value());
  }
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(read, text);
  HostResult<std::size_t> back = file.value()->readAt(0, chunk);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.failure().errorCode, ESPIPE);
}

TEST(TerminalDeviceTest, ADescriptorWithNoTerminalHasNoWidth) {
  // A descriptor that is not open has no terminal behind it.
  std::unique_ptr<TerminalDevice> closed = makeFdTerminalDevice(1000);
  EXPECT_FALSE(closed->isTerminal());
  EXPECT_EQ(closed->columns(), 0);
}

// A new file is made only where nothing is: a file, a directory or a link (even
// one that leads nowhere) already there is no failure but no file either, and
// is left as it was.
TEST_F(PosixFileSystemTest, ANewFileIsNeverMadeOverAnything) {
  fs::create_symlink("none", dir / "dangling");
  for (const char* name : {"file", "sub", "dangling"}) {
    SCOPED_TRACE(name);
    const fs::file_status before = fs::symlink_status(dir / name);
    HostResult<std::unique_ptr<HostFile>> created = host->createNew(path(name));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value(), nullptr);
    EXPECT_EQ(fs::symlink_status(dir / name).type(), before.type());
  }
  EXPECT_FALSE(fs::exists(dir / "none"));
  EXPECT_EQ(testing::readBytes(dir / "file"), testing::bytesOf("abc"));
  HostResult<std::unique_ptr<HostFile>> fresh = host->createNew(path("fresh"));
  ASSERT_TRUE(fresh.ok() && fresh.value());
  EXPECT_TRUE(fs::is_regular_file(dir / "fresh"));
}

TEST(EnvironmentTest, ANameMatchesOnlyUpToItsEqualsSign) {
  const Environment environment({"CLOSEOUT_DRIVE_BX=/x", "CLOSEOUT_DRIVE_B", "CLOSEOUT_DRIVE_B=/b",
                                 "CLOSEOUT_DRIVE_B=/second"});
  EXPECT_EQ(environment.find("CLOSEOUT_DRIVE_B"), "/b");
  EXPECT_EQ(environment.find("CLOSEOUT_DRIVE"), std::nullopt);
  EXPECT_EQ(environment.find("CLOSEOUT_DRIVE_BX"), "/x");
}

}  // namespace
}  // namespace closeout
