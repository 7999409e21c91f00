// A restore on the in-memory host, with a failure at each of its host calls in
// turn: the books are left whole, either as they were or as the generation holds
// them, never one file of each (a failed flush of the directory after both are in
// place leaves them restored); no temporary file stays behind but an old file the
// message names as not deleted; and the failure is bad input (status 2), or a
// refusal when the set's lock cannot be had, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "closed_out_books.h"
#include "generation_commands.h"
#include "host/faulty_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

using acctset::InputError;
using acctset::RestoreRequest;

constexpr int kIoError = 5;
constexpr std::int64_t kNow = kClosedOutAt;
// Forced: the faults are those of the restore itself, not of the comparison
// that may refuse it.
const RestoreRequest kForced{std::nullopt, true, 4};

TEST(RestoreFaultTest, AFailureAtAnyCallLeavesTheBooksWholeAsTheyWereOrAsRestored) {
  int failingCall = 1;
  for (;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    ClosedOutBooks books;
    FaultyFileSystem faulty(books.memory, Fault{std::nullopt, failingCall, kIoError, false});
    bool failed = false;
    std::string message;
    try {
      const acctset::RestoreOutcome outcome =
          acctset::restoreGeneration(faulty, acctset::setName("/data/ACME"), kForced, kNow);
      for (const std::string& warning : outcome.warnings) message += warning + "\n";
    } catch (const InputError& error) {
      failed = true;
      message = error.what();
      EXPECT_NE(message, "");
    } catch (const acctset::Refusal& refusal) {
      // The only refusal a failing host gives: the set's lock not to be had.
      EXPECT_NE(std::string(refusal.what()).find(": cannot take the set's lock: "),
                std::string::npos)
          << refusal.what();
      failed = true;
    }
    const bool restored = books.hold(books.key, books.age);
    const bool untouched = books.hold(books.keyAfter, books.ageAfter);
    EXPECT_TRUE(restored || untouched);
    // Only an old file that could not be deleted stays, and the message (or a
    // warning) names it.
    for (const auto& [path, bytes] : books.memory.files()) {
      if (path.find(".tmp-") != std::string::npos) {
        EXPECT_NE(message.find(path + ": cannot delete"), std::string::npos) << path;
      }
    }
    // Generation 1 is never touched.
    EXPECT_EQ(books.memory.contents("/data/.closeout/ACME/1/ACME.KEY"), books.key);
    EXPECT_EQ(books.memory.contents("/data/.closeout/ACME/1/ACME.AGE"), books.age);
    if (faulty.calls() < failingCall) {
      EXPECT_FALSE(failed);
      EXPECT_TRUE(restored);
      break;
    }
  }
  EXPECT_GT(failingCall, 20);
}

TEST(RestoreFaultTest, AFailureWhileWorkingOutWhatTheCloseOutLeftIsNoRefusal) {
  // The books hold exactly what generation 1's close-out left: a refusal (the
  // books changed since) is never the answer, whichever call fails; a failure is
  // bad input, and the books are whole.
  int failingCall = 1;
  for (;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    ClosedOutBooks books;
    FaultyFileSystem faulty(books.memory, Fault{std::nullopt, failingCall, kIoError, false});
    try {
      (void)acctset::restoreGeneration(faulty, acctset::setName("/data/ACME"), RestoreRequest{},
                                       kNow);
    } catch (const InputError&) {
    } catch (const acctset::Refusal& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(": cannot take the set's lock: "),
                std::string::npos)
          << refusal.what() << "\n"
          << refusal.report();
    }
    const bool restored = books.hold(books.key, books.age);
    const bool untouched = books.hold(books.keyAfter, books.ageAfter);
    EXPECT_TRUE(restored || untouched);
    if (faulty.calls() < failingCall) {
      EXPECT_TRUE(restored);
      break;
    }
  }
}

}  // namespace
}  // namespace closeout::testing
