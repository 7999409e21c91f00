// The real program under a file-size limit (ulimit -f in the shell that starts
// it): the write that would pass the limit fails as a full disk does, with error
// 61 at its step, instead of the signal ending the process; the next run without
// the limit finishes the close-out.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>
#include <string>

#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::periodOneBooks;
using testing::periodOneBooksClosedOut;
using testing::readBytes;

TEST(FileSizeLimitTest, AWriteBeyondTheLimitIsAFullDiskAtItsStep) {
  struct Case {
    std::string name;
    AccountSetBuilder books;
    AccountSetBuilder expected;  // after the second run
    int blocks;                  // the limit in 512-byte blocks
    std::string screen;
    std::string errors;  // a part of standard error; empty: none expected
  } cases[] = {
      // KEY record 9 reaches past byte 512.
      {"the KEY file", periodOneBooks(20, 20), periodOneBooksClosedOut(20, 20), 1,
       "  *** ERROR No.  61  AT LINE No.  225  ***",
       "error 61 (Disk full) at step 225, writing KEY record 9: B:ACME.KEY"},
      // The KEY file is short; AGE record 6 reaches past byte 512.
      {"the AGE file", periodOneBooks(4, 20), periodOneBooksClosedOut(4, 20), 1,
       "  *** ERROR No.  61  AT LINE No.  258  ***",
       "error 61 (Disk full) at step 258, writing cleared AGE record 6: B:ACME.AGE"},
      // No file may grow at all: the marker's block is refused. Standard error
      // is a file too, so the diagnostic lines are lost as well.
      {"the marker file", periodOneBooks(4, 4, "I"), periodOneBooks(4, 4, "I"), 0,
       "  *** ERROR No.  61  AT LINE No.  270  ***", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CloseOutSite site;
    site.put(c.books);
    const std::uintmax_t keyLength = fs::file_size(site.keyPath());
    const std::uintmax_t ageLength = fs::file_size(site.agePath());

    std::map<std::string, std::string> environment = site.environment();
#ifdef CLOSEOUT_COVERAGE
    // A coverage build writes its counts from the program itself as it ends, under
    // the same limit: they go to a scratch directory, so that no count file of the
    // build is cut short.
    environment["GCOV_PREFIX"] = (site.work() / "coverage-counts").string();
#endif
    const testing::ProcessResult limited = testing::runProcess(
        "/bin/sh",
        {"-c", "ulimit -f " + std::to_string(c.blocks) + " && exec \"$0\"", CLOSEOUT_BINARY},
        site.work(), environment);
    EXPECT_EQ(limited.status, 1) << limited.output << limited.errors;
    EXPECT_NE(limited.output.find(c.screen), std::string::npos) << limited.output;
    if (!c.errors.empty()) {
      EXPECT_NE(limited.errors.find(c.errors), std::string::npos) << limited.errors;
      EXPECT_NE(limited.errors.find("File too large"), std::string::npos) << limited.errors;
    }
    EXPECT_EQ(site.korvanRecord(), "");
    EXPECT_EQ(fs::file_size(site.keyPath()), keyLength);
    EXPECT_EQ(fs::file_size(site.agePath()), ageLength);
    if (fs::exists(site.markerPath())) {
      EXPECT_EQ(fs::file_size(site.markerPath()), 0u);
    }

    if (!fs::exists(site.work() / "FILENAME")) site.writeHandOffFiles();
    const testing::ProcessResult again = site.run();
    EXPECT_EQ(again.status, 0) << again.output << again.errors;
    EXPECT_EQ(readBytes(site.keyPath()), c.expected.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), c.expected.ageFile());
    EXPECT_EQ(fs::file_size(site.markerPath()), 128u);
  }
}

}  // namespace
}  // namespace closeout
