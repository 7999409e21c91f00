// Generations end to end, on real files with the real programs: a close-out, then
// acctset restore; a restore refused over a posting and forced; a restore undone;
// bad input; CLOSEOUT_GENERATIONS; two close-outs of one set at once; the lock
// held by another process; a .closeout the run may not write through; a disk too
// full for a generation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "acctset_support.h"
#include "host/host_file_system.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/scoped_tmpfs.h"
#include "support/sweep_books.h"
#include "support/terminal_process.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::AcctsetResult;
using testing::Bytes;
using testing::listing;
using testing::readBytes;
using testing::runAcctset;

// The numbered generation folders under .closeout/ACME, sorted.
std::vector<int> generationsIn(const fs::path& books) {
  std::vector<int> numbers;
  const fs::path directory = books / ".closeout" / "ACME";
  if (!fs::is_directory(directory)) return numbers;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos)
      numbers.push_back(std::stoi(name));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

class GenerationsEndToEnd : public ::testing::Test {
 protected:
  GenerationsEndToEnd() { books.write(site.books(), "ACME"); }

  std::string set() const { return (site.books() / "ACME").string(); }
  Bytes key() const { return readBytes(site.keyPath()); }
  Bytes age() const { return readBytes(site.agePath()); }

  // A close-out as the operator starts it, FILENAME written afresh.
  testing::ProcessResult closeOut(const std::map<std::string, std::string>& environment = {}) {
    site.writeHandOffFiles();
    testing::ChildSetup setup;
    testing::writeText(site.work() / "screen.txt", "");
    setup.standardOutput = site.work() / "screen.txt";
    testing::ProcessResult result = site.run(environment, {}, setup);
    screen = testing::readBytes(site.work() / "screen.txt");
    return result;
  }

  // acctset restore of the newest generation: the books before the close-out.
  void expectRestoreGivesTheBooksBefore() const {
    const AcctsetResult restored = runAcctset({"restore", set()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(key(), books.keyFile());
    EXPECT_EQ(age(), books.ageFile());
  }

  testing::CloseOutSite site;
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
  Bytes screen;
};

TEST_F(GenerationsEndToEnd, ACloseOutIsUndoneByRestoreAndTheNextCloseOutGivesTheSameBooks) {
  ASSERT_EQ(closeOut().status, 0);
  ASSERT_EQ(key(), closed.keyFile());
  EXPECT_EQ(generationsIn(site.books()), std::vector<int>{1});

  const AcctsetResult listed = runAcctset({"generations", set()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("1  "), std::string::npos) << listed.out;
  EXPECT_NE(
      listed.out.find(
          "close-out  period 2 flag U -> period 3 flag I  committed  the books hold what it left"),
      std::string::npos)
      << listed.out;

  expectRestoreGivesTheBooksBefore();
  EXPECT_EQ(generationsIn(site.books()), (std::vector<int>{1, 2}));
  // The generation is a set of its own.
  const AcctsetResult diff =
      runAcctset({"diff", (site.books() / ".closeout/ACME/2/ACME").string(), set()});
  EXPECT_EQ(diff.status, 1);
  EXPECT_NE(diff.out.find("AGE record 1"), std::string::npos) << diff.out;

  ASSERT_EQ(closeOut().status, 0);
  EXPECT_EQ(key(), closed.keyFile());
  EXPECT_EQ(age(), closed.ageFile());
  EXPECT_EQ(generationsIn(site.books()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/3/ACME.KEY"), books.keyFile());
}

TEST_F(GenerationsEndToEnd, ARestoreIsUndoneByRestoringTheGenerationItSaved) {
  ASSERT_EQ(closeOut().status, 0);
  ASSERT_EQ(runAcctset({"restore", set()}).status, 0);
  const AcctsetResult listed = runAcctset({"generations", set()});
  EXPECT_NE(listed.out.find("2  "), std::string::npos);
  EXPECT_NE(listed.out.find("restore of 1  period 3 flag I -> period 2 flag U  committed  the "
                            "books hold what it left"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("committed  the books changed since"), std::string::npos) << listed.out;
  const AcctsetResult undone = runAcctset({"restore", set(), "2"});
  ASSERT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(key(), closed.keyFile());
  EXPECT_EQ(age(), closed.ageFile());
}

TEST_F(GenerationsEndToEnd, ARestoreOverAPostingIsRefusedWithTheChangeShownAndForceRestores) {
  ASSERT_EQ(closeOut().status, 0);
  // A posting after the close-out: an amount of period 3's neighbour, slot 2
  // of bucket record 4.
  AccountSetBuilder posted = closed;
  posted.setAmountSlot(4, 2, testing::amount("123.45"));
  posted.write(site.books(), "ACME");
  const Bytes postedKey = key();
  const Bytes postedAge = age();

  const AcctsetResult refused = runAcctset({"restore", set()});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.out.find("AGE record 4, amount slot 2"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("123.45"), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(key(), postedKey);
  EXPECT_EQ(age(), postedAge);
  EXPECT_EQ(generationsIn(site.books()), std::vector<int>{1});

  const AcctsetResult forced = runAcctset({"restore", "--force", set()});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(key(), books.keyFile());
  EXPECT_EQ(age(), books.ageFile());
  // The posted books are generation 2.
  EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/2/ACME.AGE"), postedAge);
}

TEST_F(GenerationsEndToEnd, BadInputEndsWithStatusTwoAndWritesNothing) {
  // Nothing kept at all is a refusal; a generation not kept, bad input.
  const AcctsetResult none = runAcctset({"restore", set()});
  EXPECT_EQ(none.status, 1) << none.err;
  ASSERT_EQ(closeOut().status, 0);
  const std::map<std::string, std::string> before = listing(site.books());

  const AcctsetResult missing = runAcctset({"restore", set(), "7"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no generation 7"), std::string::npos) << missing.err;
  EXPECT_EQ(listing(site.books()), before);

  // A byte of the generation's KEY file changed: its digest no longer matches.
  const fs::path copy = site.books() / ".closeout/ACME/1/ACME.KEY";
  Bytes damaged = readBytes(copy);
  damaged[70] ^= 0x01;
  testing::writeBytes(copy, damaged);
  const std::map<std::string, std::string> damagedListing = listing(site.books());
  const AcctsetResult refused = runAcctset({"restore", "--force", set()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("damaged"), std::string::npos) << refused.err;
  EXPECT_EQ(listing(site.books()), damagedListing);
}

TEST_F(GenerationsEndToEnd, TheSettingZeroSavesNoneAndOneKeepsOne) {
  ASSERT_EQ(closeOut({{"CLOSEOUT_GENERATIONS", "0"}}).status, 0);
  EXPECT_EQ(key(), closed.keyFile());
  EXPECT_TRUE(generationsIn(site.books()).empty());
  EXPECT_TRUE(fs::exists(site.books() / ".closeout/ACME/lock"));

  for (int round = 0; round < 2; ++round) {
    books.write(site.books(), "ACME");
    ASSERT_EQ(closeOut({{"CLOSEOUT_GENERATIONS", "1"}}).status, 0);
  }
  EXPECT_EQ(generationsIn(site.books()), std::vector<int>{2});
  EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/2/ACME.KEY"), books.keyFile());
}

// The lock held by another process (this test, through the host's own call): a
// close-out waits for it with one line naming the process, and make --force and
// restore refuse with status 1.
TEST_F(GenerationsEndToEnd, ALockHeldElsewhereMakesTheCloseOutWaitAndTheToolRefuse) {
  fs::create_directories(site.books() / ".closeout/ACME");
  fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
  fs::permissions(site.books() / ".closeout/ACME", fs::perms::owner_all);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  HostResult<LockAttempt> held = host->tryLock((site.books() / ".closeout/ACME/lock").string());
  ASSERT_TRUE(held.ok() && held.value().lock);

  testing::ChildProcess waiting(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  const std::string line = "closeout: waiting for process " + std::to_string(::getpid()) +
                           ", which holds the set's lock (";
  EXPECT_TRUE(testing::waitUntil([&] { return waiting.errors().find(line) != std::string::npos; },
                                 std::chrono::seconds(2)))
      << waiting.errors();
  EXPECT_EQ(key(), books.keyFile()) << "nothing written while it waits";

  testing::writeText(site.work() / "desc.json", runAcctset({"export", set()}).out);
  const AcctsetResult make =
      runAcctset({"make", "--force", (site.work() / "desc.json").string(), set()});
  EXPECT_EQ(make.status, 1);
  EXPECT_NE(make.err.find("process " + std::to_string(::getpid())), std::string::npos) << make.err;
  EXPECT_EQ(key(), books.keyFile());

  held.value().lock.reset();
  const testing::ChildEnd end = waiting.wait();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(key(), closed.keyFile());
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = waiting.errors().find("waiting for", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 1u);

  // A restore while a close-out holds the lock.
  HostResult<LockAttempt> again = host->tryLock((site.books() / ".closeout/ACME/lock").string());
  ASSERT_TRUE(again.ok() && again.value().lock);
  const AcctsetResult restore = runAcctset({"restore", set()});
  EXPECT_EQ(restore.status, 1) << restore.err;
  EXPECT_EQ(key(), closed.keyFile());
}

// A close-out killed part way (SIGKILL on entering its fourth block write of the
// books, by strace): its generation holds the books before it, the books part
// of what it writes, and restore gives the books before it back.
TEST_F(GenerationsEndToEnd, ACloseOutKilledPartWayIsUndoneByRestore) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is needed to kill the run";
  site.writeHandOffFiles();
  // The generation's record is the first pwrite; the books' writes come after it.
  const testing::ProcessResult killed =
      testing::runProcess("/usr/bin/strace",
                          {"-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                           "inject=pwrite64:signal=KILL:when=5", CLOSEOUT_BINARY},
                          site.work(), site.environment());
  ASSERT_EQ(killed.status, -1) << killed.errors;
  ASSERT_NE(key(), books.keyFile()) << "killed before the books' first write";
  ASSERT_NE(key(), closed.keyFile());
  const AcctsetResult listed = runAcctset({"generations", set()});
  EXPECT_NE(listed.out.find("not committed  the books hold part of what it left"),
            std::string::npos)
      << listed.out;
  expectRestoreGivesTheBooksBefore();
}

// The lock ends with the hand-over: the next program may replace the set.
TEST_F(GenerationsEndToEnd, TheNextProgramFindsTheSetUnlocked) {
  testing::writeText(site.work() / "desc.json", runAcctset({"export", set()}).out);
  testing::writeText(site.work() / "KORVAN.EXE", "#!/bin/sh\n'" + std::string(ACCTSET_BINARY) +
                                                     "' make --force desc.json '" + set() +
                                                     "' 2> make.err\necho $? > make.status\n");
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  ASSERT_EQ(closeOut().status, 0);
  EXPECT_EQ(testing::readText(site.work() / "make.status"), "0\n")
      << testing::readText(site.work() / "make.err");
  EXPECT_EQ(key(), books.keyFile()) << "the next program replaced the closed-out set";
}

// Two close-outs of one set started together, from two working directories: the
// first holds the set while its screen waits for a reader; the second waits,
// naming it, then finds nothing due. One close-out's books, one generation.
TEST_F(GenerationsEndToEnd, TwoCloseOutsAtOnceCloseTheSetOnce) {
  // Enough accounts that the first one's screen fills the pipe no one reads yet.
  AccountSetBuilder large({.indexRecordCount = 30001,
                           .bucketCountText = " 30002",
                           .periodText = " 2",
                           .flagText = "U"});
  for (int r = 2; r <= 30002; ++r)
    large.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  for (int r = 2; r <= 30001; ++r) large.addAccount(static_cast<std::int16_t>(r + 1));
  large.write(site.books(), "ACME");
  testing::CloseOutSite other;
  const std::map<std::string, std::string> environment = {
      {"CLOSEOUT_DRIVE_B", site.books().string()}};

  testing::ChildProcess first(CLOSEOUT_BINARY, {}, site.work(), environment, {});
  // It holds the lock once its generation is there.
  ASSERT_TRUE(
      testing::waitUntil([&] { return fs::exists(site.books() / ".closeout/ACME/1/GENERATION"); },
                         std::chrono::seconds(5)));
  testing::ChildProcess second(CLOSEOUT_BINARY, {}, other.work(), environment, {});
  const std::string line =
      "closeout: waiting for a close-out (process " + std::to_string(first.pid()) + ")";
  EXPECT_TRUE(testing::waitUntil([&] { return second.errors().find(line) != std::string::npos; },
                                 std::chrono::seconds(5)))
      << second.errors();

  EXPECT_EQ(first.wait().status, 0);
  EXPECT_EQ(second.wait().status, 0);
  EXPECT_NE(first.errors().find("closed out, period 2 -> 3"), std::string::npos) << first.errors();
  EXPECT_NE(second.errors().find("no close-out due"), std::string::npos) << second.errors();
  EXPECT_EQ(generationsIn(site.books()), std::vector<int>{1});
  EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/1/ACME.KEY"), large.keyFile());
  const AcctsetResult listed = runAcctset({"generations", set()});
  EXPECT_NE(listed.out.find("committed  the books hold what it left"), std::string::npos)
      << listed.out;
}

// A .closeout the run may not write through: a warning line, and the close-out
// as without generations, nothing written through it.
TEST_F(GenerationsEndToEnd, ACloseoutDirectoryNotToWriteThroughIsPassedOverWithAWarning) {
  testing::TempDir elsewhere;
  ASSERT_EQ(closeOut({{"CLOSEOUT_GENERATIONS", "0"}}).status, 0);
  const Bytes plainScreen = screen;
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a file", [&] { testing::writeText(site.books() / ".closeout", "mine"); },
       "it is not a directory"},
      {"a link out of the books' directory",
       [&] { fs::create_directory_symlink(elsewhere.path(), site.books() / ".closeout"); },
       "it is a symbolic link out of the books' directory"},
      {"a directory of another user",
       [&] {
         fs::create_directory(site.books() / ".closeout");
         ASSERT_EQ(::chown((site.books() / ".closeout").c_str(), 65534, 65534), 0);
       },
       "it is a directory of another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a directory of another user" && ::geteuid() != 0) continue;
    fs::remove_all(site.books() / ".closeout");
    books.write(site.books(), "ACME");
    c.plant();
    const std::map<std::string, std::string> elsewhereBefore = listing(elsewhere.path());
    const testing::ProcessResult result = closeOut();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(screen, plainScreen);
    EXPECT_EQ(key(), closed.keyFile());
    EXPECT_EQ(age(), closed.ageFile());
    EXPECT_NE(result.errors.find(std::string("closeout: warning: keeping generations in ")),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find(c.reason), std::string::npos) << result.errors;
    EXPECT_EQ(listing(elsewhere.path()), elsewhereBefore);
    EXPECT_FALSE(fs::exists(site.books() / ".closeout/ACME/1"));
  }
  fs::remove_all(site.books() / ".closeout");
  // A link within the books' directory is followed.
  fs::create_directory(site.books() / "kept");
  fs::create_directory_symlink("kept", site.books() / ".closeout");
  books.write(site.books(), "ACME");
  const testing::ProcessResult followed = closeOut();
  EXPECT_EQ(followed.status, 0);
  EXPECT_EQ(followed.errors.find("warning"), std::string::npos) << followed.errors;
  EXPECT_EQ(readBytes(site.books() / "kept/ACME/1/ACME.KEY"), books.keyFile());

  // Links planted where a generation is being saved or removed are removed
  // themselves; what they lead to stays.
  fs::remove_all(site.books() / "kept");
  fs::remove(site.books() / ".closeout");
  fs::create_directories(site.books() / ".closeout/ACME");
  testing::writeText(elsewhere / "precious", "keep me");
  fs::create_directory_symlink(elsewhere.path(), site.books() / ".closeout/ACME/.new");
  fs::create_directory_symlink(elsewhere.path(), site.books() / ".closeout/ACME/.gone-7");
  books.write(site.books(), "ACME");
  const testing::ProcessResult planted = closeOut();
  EXPECT_EQ(planted.status, 0);
  EXPECT_EQ(planted.errors.find("warning"), std::string::npos) << planted.errors;
  EXPECT_EQ(testing::readText(elsewhere / "precious"), "keep me");
  EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/1/ACME.KEY"), books.keyFile());
  EXPECT_FALSE(fs::exists(fs::symlink_status(site.books() / ".closeout/ACME/.new")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(site.books() / ".closeout/ACME/.gone-7")));
}

// A disk with room for the books but not for their generation: one warning line,
// nothing of the generation left, and the close-out as without generations.
TEST_F(GenerationsEndToEnd, ADiskTooFullForAGenerationLeavesNoneAndTheCloseOutGoesOn) {
  testing::ScopedTmpfs tmpfs(site.books(), "size=12k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  books.write(site.books(), "ACME");
  const testing::ProcessResult result = closeOut();
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(key(), closed.keyFile());
  EXPECT_EQ(age(), closed.ageFile());
  EXPECT_NE(result.errors.find("closeout: warning: saving generation 1 in "), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(": the file system holding .closeout has "), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(" KiB; no generation saved; the close-out goes on without one\n"),
            std::string::npos)
      << result.errors;
  EXPECT_TRUE(generationsIn(site.books()).empty());
  EXPECT_FALSE(fs::exists(site.books() / ".closeout/ACME/.new"));
  books.write(site.books(), "ACME");
  const testing::ProcessResult plain = closeOut({{"CLOSEOUT_GENERATIONS", "0"}});
  const Bytes plainScreen = screen;
  books.write(site.books(), "ACME");
  closeOut();
  EXPECT_EQ(screen, plainScreen);
}

}  // namespace
}  // namespace closeout
