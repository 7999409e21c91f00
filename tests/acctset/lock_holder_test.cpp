// The set's lock held where the system names no process: an open file
// description lock, which a close-out's query of the lock finds without a
// process id. The close-out waits all the same, saying so without a number.
// And the holder named by what it is, from the line it leaves in the lock
// file, where that line is one of ours and of the process that holds the lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "acctset_support.h"
#include "books/generations.h"
#include "host/host_file_system.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"
#include "support/terminal_process.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

TEST(LockHolder, ALockOfNoKnownProcessMakesTheCloseOutWaitForAnotherProcess) {
  CloseOutSite site;
  const AccountSetBuilder books = sweepBooks();
  books.write(site.books(), "ACME");
  site.writeHandOffFiles();
  fs::create_directories(site.books() / ".closeout/ACME");
  fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
  fs::permissions(site.books() / ".closeout/ACME", fs::perms::owner_all);
  const std::string lockPath = (site.books() / ".closeout/ACME/lock").string();
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

  ChildProcess waiting(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  const std::string line =
      "closeout: waiting for another process, which holds the set's lock (" + lockPath + ")";
  EXPECT_TRUE(waitUntil([&] { return waiting.errors().find(line) != std::string::npos; },
                        std::chrono::seconds(2)))
      << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), books.keyFile()) << "nothing written while it waits";

  ::close(held);
  EXPECT_EQ(waiting.wait().status, 0) << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), sweepBooksClosedOut().keyFile());
}

// How the test holds the set's lock: through the books' own call, as the
// programs do, or as a process that leaves the given bytes in the lock file.
struct HolderCase {
  const char* name;
  std::optional<closeout::LockHolder> holder;
  std::string line;   // with holder unset; "{pid}" is this process's id
  std::string named;  // "{pid}" likewise
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

std::string withPid(std::string text) {
  const std::string pid = std::to_string(::getpid());
  for (std::size_t at = 0; (at = text.find("{pid}", at)) != std::string::npos; at += pid.size()) {
    text.replace(at, 5, pid);
  }
  return text;
}

const HolderCase kHolders[] = {
    {"CloseOut", closeout::LockHolder::CloseOut, "", "a close-out (process {pid})"},
    {"AcctsetRestore", closeout::LockHolder::AcctsetRestore, "", "acctset restore (process {pid})"},
    {"AcctsetMake", closeout::LockHolder::AcctsetMake, "", "acctset make (process {pid})"},
    {"AcctsetReading", closeout::LockHolder::Acctset, "", "acctset (process {pid})"},
    // A holder that ended between taking the lock and writing its line: the
    // line of the one before it names another process.
    {"LineOfAnEarlierHolder", std::nullopt, "closeout 1\n", "process {pid}"},
    {"LineOfNoHolderWeKnow", std::nullopt, "\x1b[2Jrm -rf / {pid}\n", "process {pid}"},
    {"LineCutShort", std::nullopt, "acctset restore {pid}", "process {pid}"},
    {"EmptyFile", std::nullopt, "", "process {pid}"},
    {"LongerThanALine", std::nullopt, std::string(4096, 'x') + " {pid}\n", "process {pid}"},
};

class LockHolderNamed : public ::testing::TestWithParam<HolderCase> {};

TEST_P(LockHolderNamed, TheCloseOutWaitsForItAndMakeRefusesNamingIt) {
  const HolderCase& c = GetParam();
  CloseOutSite site;
  const AccountSetBuilder books = sweepBooks();
  books.write(site.books(), "ACME");
  site.writeHandOffFiles();
  const std::string set = (site.books() / "ACME").string();
  writeText(site.work() / "desc.json", runAcctset({"export", set}).out);
  fs::create_directories(site.books() / ".closeout/ACME");
  fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
  fs::permissions(site.books() / ".closeout/ACME", fs::perms::owner_all);
  const std::string lockPath = (site.books() / ".closeout/ACME/lock").string();

  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  std::unique_ptr<HostLock> held;
  int raw = -1;
  if (c.holder) {
    SetGenerations generations(*host,
                               SetLocation::of(site.keyPath().string(), site.agePath().string()));
    GenerationResult<SetLockAttempt> attempt = generations.tryLock(*c.holder);
    ASSERT_TRUE(attempt.ok() && attempt.value().lock);
    held = std::move(attempt.value().lock);
  } else {
    writeText(lockPath, withPid(c.line));
    raw = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(raw, F_SETLK, &lock), 0);
  }
  const std::string named = withPid(c.named);

  const AcctsetResult make =
      runAcctset({"make", "--force", (site.work() / "desc.json").string(), set});
  EXPECT_EQ(make.status, 1);
  EXPECT_EQ(make.err, "acctset: " + set + ": " + named + " holds the set's lock (" + lockPath +
                          "); try again when it has ended\n");

  ChildProcess waiting(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  const std::string line = "closeout: waiting for " + named + ", which holds the set's lock (" +
                           lockPath + "): one close-out of a set at a time";
  EXPECT_TRUE(waitUntil([&] { return waiting.errors().find(line) != std::string::npos; },
                        std::chrono::seconds(2)))
      << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), books.keyFile()) << "nothing written while it waits";

  held.reset();
  if (raw >= 0) ::close(raw);
  EXPECT_EQ(waiting.wait().status, 0) << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), sweepBooksClosedOut().keyFile());
}

INSTANTIATE_TEST_SUITE_P(Holders, LockHolderNamed, ::testing::ValuesIn(kHolders),
                         [](const ::testing::TestParamInfo<HolderCase>& param) {
                           return std::string(param.param.name);
                         });

// The line a close-out leaves in the lock file: its own name and process id,
// which stay there after it (it ends by replacing itself with the next program).
TEST(LockHolder, ACloseOutLeavesItsLineInTheLockFile) {
  CloseOutSite site;
  const AccountSetBuilder books = sweepBooks();
  books.write(site.books(), "ACME");
  site.writeHandOffFiles();
  ChildProcess run(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  const int pid = run.pid();
  ASSERT_EQ(run.wait().status, 0) << run.errors();
  EXPECT_EQ(readText(site.books() / ".closeout/ACME/lock"),
            "closeout " + std::to_string(pid) + "\n");
}

}  // namespace
}  // namespace closeout::testing
