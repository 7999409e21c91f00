// A restore on the in-memory host, with a failure at each of its host calls in
// turn: the books are left whole, either as they were or as the generation holds
// them, never one file of each (a failed flush of the directory after both are in
// place leaves them restored); no temporary file stays behind but an old file the
// message names as not deleted; and the failure is bad input (status 2), never a
// crash. The restore is forced, or not forced over books that hold exactly what
// generation 1's close-out left, when a refusal is never the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "acctset_support.h"
#include "closed_out_books.h"
#include "commands/generation_commands.h"
#include "host/faulty_file_system.h"
#include "set_files.h"
#include "support/case_names.h"

namespace closeout::testing {
namespace {

using acctset::InputError;
using acctset::RestoreRequest;

constexpr int kIoError = 5;
constexpr std::int64_t kNow = kClosedOutAt;
struct RestoreCase {
  const char* label;
  RestoreRequest request;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.label; }

class RestoreFaultTest : public ::testing::TestWithParam<RestoreCase> {};

// Whichever call fails, the books are whole, a refusal is never the answer but
// for a lock that cannot be had, only an old file that could not be deleted
// stays and the message (or a warning) names it, and generation 1 is never
// touched.
TEST_P(RestoreFaultTest, AFailureAtAnyCallLeavesTheBooksWholeAsTheyWereOrAsRestored) {
  int failingCall = 1;
  for (;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    ClosedOutBooks books;
    FaultyFileSystem faulty(books.memory, Fault{std::nullopt, failingCall, kIoError, false});
    bool failed = false;
    std::string message;
    try {
      const acctset::RestoreOutcome outcome = acctset::restoreGeneration(
          faulty, acctset::setName("/data/ACME"), GetParam().request, kNow);
      for (const std::string& warning : outcome.warnings) message += warning + "\n";
    } catch (const InputError& error) {
      failed = true;
      message = error.what();
      EXPECT_NE(message, "");
    } catch (const acctset::Refusal& refusal) {
      // The only refusal a failing host gives: the set's lock not to be had.
      EXPECT_NE(std::string(refusal.what()).find(": cannot take the set's lock: "),
                std::string::npos)
          << refusal.what() << "\n"
          << refusal.report();
      failed = true;
    }
    const bool restored = books.hold(books.key, books.age);
    const bool untouched = books.hold(books.keyAfter, books.ageAfter);
    EXPECT_TRUE(restored || untouched);
    for (const auto& [path, bytes] : books.memory.files()) {
      if (path.find(".tmp-") != std::string::npos) {
        EXPECT_NE(message.find(path + ": cannot delete"), std::string::npos) << path;
      }
    }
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

INSTANTIATE_TEST_SUITE_P(Requests, RestoreFaultTest,
                         ::testing::Values(
                             // Forced: the faults are those of the restore itself.
                             RestoreCase{"Forced", RestoreRequest{std::nullopt, true, 4}},
                             // Not forced: the books hold exactly what generation 1's close-out
                             // left, so the faults while that is worked out are met too.
                             RestoreCase{"AfterWorkingOutWhatTheCloseOutLeft", RestoreRequest{}}),
                         support::ByLabel());

struct LeftoverCase {
  const char* label;
  Fault stop;  // what makes the restore give up
  std::string message;
  std::vector<std::string> warnings;  // told before the message
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.label; }

class RestoreLeftovers : public ::testing::TestWithParam<LeftoverCase> {};

// A restore that gives up where its copies of the generation cannot be deleted
// (a medium that fails every delete beside the books) names each one it could
// not delete in a warning, and the books are as they were.
TEST_P(RestoreLeftovers, NameEachFileLeftBehind) {
  ClosedOutBooks books;
  FaultyFileSystem faulty(books.memory,
                          {GetParam().stop, Fault{HostOperation::Delete, 1, kIoError, true,
                                                  "/data/ACME."
                                                  "*"}});
  try {
    (void)acctset::restoreGeneration(faulty, acctset::setName("/data/ACME"),
                                     RestoreRequest{std::nullopt, true, 4}, kNow);
    ADD_FAILURE() << "restored";
  } catch (const InputError& error) {
    EXPECT_EQ(withoutFreshNames(error.what()), GetParam().message);
    std::vector<std::string> warnings;
    for (const std::string& warning : error.warnings()) {
      warnings.push_back(withoutFreshNames(warning));
    }
    EXPECT_EQ(warnings, GetParam().warnings);
    // Every file of the restore still there is one a warning names.
    for (const auto& entry : books.memory.files()) {
      const std::string& path = entry.first;
      if (path.find(".tmp-") == std::string::npos) continue;
      EXPECT_TRUE(std::any_of(error.warnings().begin(), error.warnings().end(),
                              [&](const std::string& warning) {
                                return warning.starts_with(path + ": cannot delete");
                              }))
          << path << " is left unnamed";
    }
  }
  EXPECT_TRUE(books.hold(books.keyAfter, books.ageAfter));
}

const std::string kAsTheyWere = " (/data/ACME.KEY and /data/ACME.AGE are as they were)";

INSTANTIATE_TEST_SUITE_P(
    GivenUp, RestoreLeftovers,
    ::testing::Values(
        LeftoverCase{"CopyOfTheAgeFileFails",
                     {HostOperation::Copy, 1, kIoError, true, "/data/ACME.AGE.tmp-*"},
                     "/data/ACME.AGE.tmp-*: cannot copy: Input/output error; nothing was "
                     "restored: /data/ACME.KEY and /data/ACME.AGE are as they were",
                     // The copy that failed may have left part of a file: it is deleted too.
                     {"/data/ACME.KEY.tmp-*: cannot delete: Input/output error" + kAsTheyWere,
                      "/data/ACME.AGE.tmp-*: cannot delete: Input/output error" + kAsTheyWere}},
        LeftoverCase{"FirstExchangeFails",
                     {HostOperation::Rename, 1, kIoError, true, "/data/ACME.KEY.tmp-*"},
                     "/data/ACME.KEY: cannot rename: Input/output error; nothing was restored: "
                     "/data/ACME.KEY and /data/ACME.AGE are as they were",
                     {"/data/ACME.KEY.tmp-*: cannot delete: Input/output error" + kAsTheyWere,
                      "/data/ACME.AGE.tmp-*: cannot delete: Input/output error" + kAsTheyWere}}),
    support::ByLabel());

}  // namespace
}  // namespace closeout::testing
