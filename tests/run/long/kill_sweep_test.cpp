// Every crash point of a real close-out on the real file system: build/closeout
// runs under strace, which kills it with SIGKILL on entering its N-th block
// write (pwrite64), flush (fdatasync, fsync of a directory) or call of its
// generation (mkdir, copy_file_range, rename, unlink, rmdir), for N = 1, 2, ...
// until a run gets through. Each run killed leaves every record of the books its
// old or its new bytes, committed books complete, and a second run finishes the
// close-out with the books of an uninterrupted run; the newest generation then
// holds the books before the first run, and acctset restore puts them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/close_out_site.h"
#include "support/file_fixture.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::Bytes;
using testing::readBytes;

constexpr const char* kStrace = "/usr/bin/strace";

TEST(KillSweepTest, ARunKilledAtAnyBlockWriteOrFlushIsFinishedByTheNextRun) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is needed to kill the run at a counter";
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
  testing::CloseOutSite site;

  int killed = 0;
  // The generation restored: the books before the first attempt.
  auto expectRestored = [&] {
    int newest = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(site.books() / ".closeout/ACME")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos)
        newest = std::max(newest, std::stoi(name));
    }
    ASSERT_GT(newest, 0) << "no generation kept";
    const fs::path folder = site.books() / ".closeout/ACME" / std::to_string(newest);
    EXPECT_EQ(readBytes(folder / "ACME.KEY"), books.keyFile());
    EXPECT_EQ(readBytes(folder / "ACME.AGE"), books.ageFile());
#ifdef ACCTSET_BINARY
    const testing::ProcessResult restored = testing::runProcess(
        ACCTSET_BINARY, {"restore", (site.books() / "ACME").string()}, site.work());
    EXPECT_EQ(restored.status, 0) << restored.errors;
    EXPECT_EQ(readBytes(site.keyPath()), books.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), books.ageFile());
#endif
  };

  // Every case starts with the same generations: one older than the books, so
  // that the run also removes one (CLOSEOUT_GENERATIONS=1).
  auto putGenerations = [&] {
    fs::remove_all(site.books() / ".closeout");
    books.write(site.books(), "ACME");
    site.writeHandOffFiles();
    ASSERT_EQ(site.run({{"CLOSEOUT_GENERATIONS", "1"}}).status, 0);
  };

  for (const char* call : {"pwrite64", "fdatasync", "fsync", "mkdir", "copy_file_range", "rename",
                           "unlink", "rmdir"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed on entering ") + call + " number " + std::to_string(n));
      ASSERT_LT(n, 200) << "the run never got through";
      putGenerations();
      books.write(site.books(), "ACME");
      site.writeHandOffFiles();
      fs::remove(site.work() / "korvan.log");
      const std::string inject =
          std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n);
      const testing::ProcessResult result = testing::runProcess(
          kStrace,
          {"-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e", inject,
           CLOSEOUT_BINARY},
          site.work(),
          {{"CLOSEOUT_DRIVE_B", site.books().string()}, {"CLOSEOUT_GENERATIONS", "1"}});
      ASSERT_FALSE(result.timedOut);
      // strace ends as its tracee did: killed, or with the tracee's exit
      // status.
      if (result.status != -1) {
        // Fewer calls than n: the run got through to the next program.
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_FALSE(site.korvanRecord().empty());
        EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile());
        EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
        expectRestored();
        break;
      }
      ++killed;
      EXPECT_TRUE(site.korvanRecord().empty());
      const Bytes key = readBytes(site.keyPath());
      const Bytes age = readBytes(site.agePath());
      testing::changedRecords(key, age);
      if (testing::committed(age)) {
        EXPECT_EQ(key, closed.keyFile()) << "committed before the totals were on disk";
        EXPECT_EQ(age, closed.ageFile()) << "committed before the clearing was on disk";
      }

      // The operator runs it again, writing FILENAME anew if the run had
      // deleted it.
      if (!fs::exists(site.work() / "FILENAME")) site.writeHandOffFiles();
      const testing::ProcessResult again = site.run({{"CLOSEOUT_GENERATIONS", "1"}});
      EXPECT_EQ(again.status, 0) << again.output;
      EXPECT_FALSE(site.korvanRecord().empty());
      EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile());
      EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
      expectRestored();
    }
  }
  EXPECT_GT(killed, 30);
  std::printf("real crash points: %d runs killed with SIGKILL\n", killed);
}

}  // namespace
}  // namespace closeout
