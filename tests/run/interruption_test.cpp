// A real close-out process stopped by signals, started with closed standard
// descriptors or with a tight open-file limit.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/account_set.h"
#include "support/close_out_oracle.h"
#include "support/close_out_site.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::readBytes;

// Has to fit a std::int16_t (at most 32 767) and stay well above the largest mark count waited for
// below, 15 000, so that a stopping signal still finds the run at work.
constexpr std::int16_t kAccounts = 20001;

// Both sets are built from the same two arguments, so `expected` is what `set` must become. They
// are const because every case puts `set` on the site again and compares with `expected`.
class InterruptionTest : public ::testing::Test {
 protected:
  InterruptionTest()
      : set(testing::periodOneBooks(kAccounts, kAccounts)),
        expected(testing::periodOneBooksClosedOut(kAccounts, kAccounts)) {}
  testing::CloseOutSite site;
  const AccountSetBuilder set;
  const AccountSetBuilder expected;
};

TEST_F(InterruptionTest, StoppedRunIsFinishedByTheNextAndIgnoredSignalsChangeNothing) {
  struct Case {
    int signal;
    std::string mark;  // the progress mark to wait for: roll-up or clearing
    std::size_t marks;
    bool stops;
  } cases[] = {
      {SIGTERM, " * ", 3000, true}, {SIGTERM, "- ", 5000, true},  {SIGKILL, " * ", 15000, true},
      {SIGKILL, "- ", 12000, true}, {SIGINT, "- ", 2000, false},  {SIGQUIT, " * ", 2000, false},
      {SIGTSTP, "- ", 2000, false}, {SIGHUP, " * ", 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " after " + std::to_string(c.marks) + " '" +
                 c.mark + "'");
    site.put(set);
    site.writeHandOffFiles();
    // A log left by an earlier case would satisfy the search for "started" below even if this run
    // never got that far. Removing a file that does not exist is no error, which covers the first
    // case.
    fs::remove(site.work() / "korvan.log");
    // A pipe of one page: the run is at most about 2 000 marks past the one
    // waited for when the signal is sent, however slowly the test reads.
    testing::ChildSetup setup;
    // 4096 bytes hold 1365 marks of " * " or 2048 of "- "; once the pipe is full the run blocks in
    // its write until the test reads on.
    setup.outputPipeBytes = 4096;
    testing::ChildProcess child(CLOSEOUT_BINARY, {}, site.work(), site.environment(), setup);
    ASSERT_TRUE(child.awaitOutput(c.mark, c.marks));
    child.sendSignal(c.signal);
    testing::ChildEnd end = child.wait();
    // The default action of SIGTSTP suspends a process instead of ending it, so an exit status
    // alone would not tell that case apart.
    EXPECT_FALSE(end.stopped);
    if (!c.stops) {
      EXPECT_EQ(end.status, 0);
      EXPECT_NE(site.korvanRecord().find("started"), std::string::npos);
      EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
      EXPECT_EQ(readBytes(site.agePath()), expected.ageFile());
      continue;
    }
    EXPECT_EQ(end.signal, c.signal);
    // Stopped before the commit point: the close-out is still due.
    const testing::Bytes age = readBytes(site.agePath());
    const testing::Bytes original = set.ageFile();
    // Only the first 96 bytes must be the original ones, as a run stopped during the clearing may
    // have changed later bytes. This form of std::equal does not check the length of `age`, which
    // must be at least 96 bytes.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 96, age.begin()));
    EXPECT_NE(age, expected.ageFile());
    // The second run gets no new hand-off files, so it depends on the stopped one having left
    // FILENAME in place.
    ASSERT_TRUE(fs::exists(site.work() / "FILENAME"));

    testing::ProcessResult again = site.run();
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), expected.ageFile());
  }
}

TEST(SignalDispositionTest, KorvanStartsWithTheDispositionsTheRunWasStartedWith) {
  testing::CloseOutSite site;
  site.put(AccountSetBuilder(
      {.indexRecordCount = 1, .bucketCountText = " 1", .periodText = " 1", .flagText = "I"}));
  // Signal n is bit n - 1, the layout of the kernel's SigIgn mask: SIGHUP (1) and SIGQUIT (3) give
  // binary 101, or 5.
  auto ignoredMask = [](std::initializer_list<int> signals) {
    unsigned long long mask = 0;
    for (int signal : signals) mask |= 1ull << (signal - 1);
    return mask;
  };
  // Other signals may be ignored in the environment the tests run in, so only these five bits are
  // compared.
  const unsigned long long watched = ignoredMask({SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE});
  // An ignored signal stays ignored across exec. The empty list therefore shows that signals the
  // run ignores for itself are not passed on, and the other two that those ignored from the start
  // still are.
  struct Case {
    std::vector<int> ignored;
  } cases[] = {{{}}, {{SIGQUIT, SIGHUP}}, {{SIGINT, SIGPIPE, SIGTSTP}}};
  for (const Case& c : cases) {
    site.writeHandOffFiles();
    testing::ChildSetup setup;
    setup.ignoredSignals = c.ignored;
    ASSERT_EQ(site.run({}, {}, setup).status, 0);
    const std::string record = site.korvanRecord();
    const std::size_t at = record.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << record;
    // Skips the seven characters of "SigIgn:"; std::stoull passes over the blanks that follow and
    // ends at the first character that is no hexadecimal digit.
    const unsigned long long shown = std::stoull(record.substr(at + 7), nullptr, 16);
    unsigned long long expectedMask = 0;
    for (int signal : c.ignored) expectedMask |= ignoredMask({signal});
    EXPECT_EQ(shown & watched, expectedMask) << record;
  }
}

TEST(StandardDescriptorTest, ClosedDescriptorsGiveTheBooksOfANormalRun) {
  // A set with a close-out due, closed out with every descriptor open, then with
  // 0, 1, 2 and all three closed at start.
  AccountSetBuilder set(
      {.indexRecordCount = 4, .bucketCountText = " 5", .periodText = " 2", .flagText = "U"});
  for (std::int16_t bucket : {std::int16_t{3}, std::int16_t{4}, std::int16_t{5}}) {
    set.addAccount(bucket);
  }
  set.addBucketTexts({"9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9"});
  set.addBucketTexts(
      {"1250.5", "310.25", "-45", "12", "88.1", "7.5", "0", "0", "1000", "19.99", "-5", "0"});
  set.addBucketTexts({"0", "500", "-250.75", "0", "0", "62.5", "0", "0", "0", ".1", "0", "0"});
  set.addBucketTexts({"20000", "30000", "40000", "50000", "-1000", "-2000", "-3000", "-4000", ".5",
                      ".25", ".125", "1"});
  // Each call has a site of its own, so every run starts from the same books and the returned KEY
  // and AGE bytes can be compared directly.
  auto closeOut = [&](const testing::ChildSetup& setup) {
    testing::CloseOutSite site;
    site.put(set);
    testing::ProcessResult result = site.run({}, {}, setup);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(site.korvanRecord().find("started"), std::string::npos);
    return std::make_pair(readBytes(site.keyPath()), readBytes(site.agePath()));
  };
  const auto normal = closeOut({});
  // Without a change to both files in the normal run, the comparisons below would also hold for
  // runs that did nothing.
  ASSERT_NE(normal.first, set.keyFile());
  ASSERT_NE(normal.second, set.ageFile());
  for (std::vector<int> closed : {std::vector<int>{0}, {1}, {2}, {0, 1, 2}}) {
    SCOPED_TRACE(closed.size() == 3 ? "all three" : std::to_string(closed[0]));
    testing::ChildSetup setup;
    // An open takes the lowest free descriptor, so with 1 closed a books file could become
    // standard output and receive the printed text; comparing the bytes of both files would show
    // it.
    setup.closedDescriptors = closed;
    EXPECT_EQ(closeOut(setup), normal);
  }
}

TEST(OpenFileLimitTest, TooManyFilesOpenIsError67) {
  // Descriptors 0 to 2 and one more: the KEY file takes it, and the AGE file
  // finds none.
#ifdef CLOSEOUT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  testing::CloseOutSite site;
  AccountSetBuilder set(
      {.indexRecordCount = 1, .bucketCountText = " 1", .periodText = " 1", .flagText = "U"});
  site.put(set);
  testing::ChildSetup setup;
  // The limit is one more than the highest descriptor allowed, so 4 permits 0 to 3.
  setup.openFileLimit = 4;
  testing::ProcessResult result = site.run({}, {}, setup);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("  *** ERROR No.  67  AT LINE No.  60  ***"), std::string::npos)
      << result.output;
  EXPECT_NE(result.errors.find("closeout: error 67 (Too many files) at step 60"), std::string::npos)
      << result.errors;
  // The failed run must leave the AGE file as it was and keep FILENAME, so the close-out is still
  // due.
  EXPECT_EQ(readBytes(site.agePath()), set.ageFile());
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
}

}  // namespace
}  // namespace closeout
