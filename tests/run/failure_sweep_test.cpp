// Every failure point and every crash point of a small close-out, inside the
// test process over the in-memory host.
//
// An uninterrupted run is traced first: every host call it makes, in order,
// with the bytes of every write. Then, for every call k of that trace, the run
// is made again with call k failed (each errno below, once or for good) or with
// the run stopped just before it. What each case must show and leave follows
// from the trace alone, with the rules of the run:
//  - the step of call k (from the file it is on and the calls around it) and
//  the
//    error number of its failure give the operator's message;
//  - the books hold exactly the writes made before call k: each record is its
//  old
//    or its new bytes, and only the records written before k changed;
//  - FILENAME is gone only when its deletion came before k, and the marker file
//    is the old one, missing or the new one as its deletion and creation did;
//  - a second run without the fault ends with the books of an uninterrupted
//  run,
//    and does not touch books whose header already names the new period;
//  - a call on the set's generations never stops the run, and the newest
//    generation after the second run holds the books before the first one.
// A host operation added to the run is swept without a change here.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/account_set.h"
#include "support/in_memory_run.h"
#include "support/memory_files.h"
#include "support/sweep_books.h"
#include "support/tracing_file_system.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::Bytes;
using testing::bytesOf;
using testing::HostCall;

constexpr const char* kKey = "/books/ACME.KEY";
constexpr const char* kAge = "/books/ACME.AGE";
constexpr const char* kFileName = "./FILENAME";
constexpr const char* kMarker = "./%20";
constexpr const char* kProgram = "./KORVAN.EXE";
constexpr const char* kGenerations = "/books/.closeout/ACME";

bool onGenerationsDirectory(const HostCall& call) {
  return call.path.rfind(std::string(kGenerations) + "/", 0) == 0 || call.path == kGenerations ||
         call.path == "/books/.closeout";
}

// Whether the k-th call of the uninterrupted run is one of the generations': on
// their directory, or a read of the books after the commit point for the digests
// of what the close-out left (from the first opening of a book once the books
// are flushed until the generation is marked).
bool onGenerations(const std::vector<HostCall>& trace, std::size_t k) {
  if (onGenerationsDirectory(trace[k])) return true;
  auto onBooks = [](const HostCall& c) { return c.path == kKey || c.path == kAge; };
  if (!onBooks(trace[k])) return false;
  bool flushed = false;
  bool reading = false;
  for (std::size_t i = 0; i < k; ++i) {
    const HostCall& c = trace[i];
    if (onBooks(c) && c.operation == HostOperation::Flush) flushed = true;
    if (flushed && onBooks(c) && c.operation == HostOperation::Open) reading = true;
    if (reading && onGenerationsDirectory(c)) reading = false;
  }
  return reading || (flushed && trace[k].operation == HostOperation::Open);
}

// The step a call of the uninterrupted run is made in, from the file it is on
// and the calls before and after it on that file.
int stepOf(const std::vector<HostCall>& trace, std::size_t k) {
  const HostCall& call = trace[k];
  auto seen = [&](auto&& match) {
    for (std::size_t i = 0; i < k; ++i) {
      if (match(trace[i])) return true;
    }
    return false;
  };
  auto later = [&](auto&& match) {
    for (std::size_t i = k + 1; i < trace.size(); ++i) {
      if (!onGenerations(trace, i) && match(trace[i])) return true;
    }
    return false;
  };
  auto on = [](const std::string& path, std::optional<HostOperation> operation = std::nullopt) {
    return [=](const HostCall& c) {
      return c.path == path && (!operation || c.operation == operation);
    };
  };
  const HostOperation op = call.operation;

  if (call.path == kFileName) {
    if (seen(on("./DISKDRVE"))) return 260;
    return op == HostOperation::Close ? 20 : 10;
  }
  if (call.path == "./DISKDRVE") return op == HostOperation::Close ? 30 : 20;
  if (call.path == kMarker) return 270;
  if (call.path == kProgram) return 280;
  if (op == HostOperation::Flush) return 250;
  if (call.path == kKey) {
    if (op == HostOperation::Close) return 260;
    if (!seen(on(kKey, HostOperation::Read))) return op == HostOperation::Read ? 50 : 30;
    // A record write takes its blocks from the record read just before it: a
    // read of the roll-up is the account's read, a write its period total.
    return op == HostOperation::Write ? 225 : 100;
  }
  if (call.path == kAge) {
    if (op == HostOperation::Close) return 270;
    // Step 30 looks both files up before it opens the KEY file.
    if (op == HostOperation::Lookup && !seen(on(kKey, HostOperation::Read))) return 30;
    if (!seen(on(kAge, HostOperation::Read))) return op == HostOperation::Read ? 80 : 60;
    if (seen([](const HostCall& c) {
          return c.operation == HostOperation::Flush && (c.path == kKey || c.path == kAge);
        })) {
      return 250;
    }
    const bool rollUpGoesOn = later([](const HostCall& c) {
      return c.path == kKey && c.operation != HostOperation::Flush &&
             c.operation != HostOperation::Close;
    });
    if (rollUpGoesOn) return 110;
    return op == HostOperation::Write ? 258 : 253;
  }
  ADD_FAILURE() << "no step for call " << k + 1 << " on " << call.path;
  return 0;
}

// The error number the operator sees for a failure of the operation.
int errorNumberOf(HostOperation operation, int errorCode) {
  switch (errorCode) {
    case ENOSPC:
    case EDQUOT:
      if (operation == HostOperation::Write || operation == HostOperation::Flush ||
          operation == HostOperation::Close) {
        return 61;
      }
      return operation == HostOperation::Create ? 67 : 72;
    case EROFS:
    case EACCES:
      return 70;
    case ENXIO:
      return 71;
    default:
      return 72;
  }
}

// A deletion the host refuses is passed over, and so is a failure to tell the
// length of an account file, which only a warning needs; every other failure
// stops the run.
bool passedOver(const std::vector<HostCall>& trace, std::size_t k, int errorCode) {
  const HostCall& call = trace[k];
  if (onGenerations(trace, k)) return true;
  if (call.operation == HostOperation::Delete) return errorCode == EACCES;
  return call.operation == HostOperation::Length && (call.path == kKey || call.path == kAge);
}

std::vector<std::string> messageOf(int number, int step) {
  if (step == 10) {
    return {"  *** The Name Of Your KEY File Not Found ***",
            "  Open A File Called  FILENAME  And Put The Name",
            "  Of Your Billing Code File In It (1st 8 char's only)",
            "  Then Go To System and Type  VELMORIX [Return]"};
  }
  if (step == 20) return {"  *** Your File DISKDRVE Not Found On This Disk ***"};
  if (step == 280) {
    return {"   KORVAN.COM Not Found.  Put It & MERIX On This Disk then",
            "   Type  MERIX [Return]"};
  }
  return {"  *** ERROR No.  " + std::to_string(number) + "  AT LINE No.  " + std::to_string(step) +
          "  ***"};
}

// The file as the writes of the trace before call `before` (from 0) left it.
Bytes replay(const Bytes& old, const std::vector<HostCall>& trace, std::size_t before,
             const std::string& path) {
  Bytes bytes = old;
  for (std::size_t i = 0; i < before && i < trace.size(); ++i) {
    const HostCall& call = trace[i];
    if (call.path != path || call.operation != HostOperation::Write) continue;
    if (bytes.size() < call.offset + call.written.size()) {
      bytes.resize(call.offset + call.written.size(), 0);
    }
    std::copy(call.written.begin(), call.written.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(call.offset));
  }
  return bytes;
}

class FailureSweepTest : public ::testing::Test {
 protected:
  FailureSweepTest() { putBooks(); }

  void putBooks() {
    runs.putBooks(books);
    memory.put(kMarker, kOldMarker);
    // Every case starts without generations.
    std::vector<std::string> kept;
    for (const auto& [path, bytes] : memory.files()) {
      if (path.rfind("/books/.closeout/", 0) == 0) kept.push_back(path);
    }
    for (const std::string& path : kept) (void)memory.remove(path);
    std::vector<std::string> directories;
    for (const std::string& path : memory.directories()) {
      if (path.rfind("/books/.closeout", 0) == 0) directories.push_back(path);
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
      (void)memory.removeDirectory(*it);
    }
  }

  using Outcome = testing::RunOutcome;
  Outcome run(HostFileSystem& files) { return runs.runOn(files); }

  // The uninterrupted run's trace; its books are checked against the oracle.
  std::vector<HostCall> traceUninterrupted() {
    testing::TracingFileSystem tracing(memory);
    FaultyFileSystem counting(tracing, Fault{});
    EXPECT_TRUE(run(counting).handedOver);
    EXPECT_EQ(testing::contentsOf(memory, kKey), closed.keyFile());
    EXPECT_EQ(testing::contentsOf(memory, kAge), closed.ageFile());
    // The trace holds every call the fault-injecting host counts, one for one.
    EXPECT_EQ(static_cast<int>(tracing.trace().size()), counting.calls());
    finalMarker = testing::contentsOf(memory, kMarker);
    putBooks();
    return tracing.trace();
  }

  // The second run, without the fault: the operator writes FILENAME again where
  // the first one deleted it. Books already committed are not touched.
  void finishWithoutFault() {
    const Bytes key = testing::contentsOf(memory, kKey);
    const Bytes age = testing::contentsOf(memory, kAge);
    const bool wasCommitted = testing::committed(age);
    if (!memory.has(kFileName)) memory.put(kFileName, bytesOf("ACME\r\n\x1a"));
    FaultyFileSystem counting(memory, Fault{});
    EXPECT_TRUE(run(counting).handedOver);
    EXPECT_EQ(testing::contentsOf(memory, kKey), closed.keyFile());
    EXPECT_EQ(testing::contentsOf(memory, kAge), closed.ageFile());
    if (wasCommitted) {
      EXPECT_EQ(key, closed.keyFile()) << "committed before the totals were on disk";
      EXPECT_EQ(age, closed.ageFile()) << "committed before the clearing was on disk";
      EXPECT_EQ(counting.callsOf(HostOperation::Write), 1) << "only the marker is written again";
    }
  }

  // The newest generation of the set, as `acctset restore` would put it back: the
  // books before the first attempt, byte for byte. `required`: there must be one.
  void expectNewestGenerationIsTheBooksBefore(bool required) {
    int newest = 0;
    for (const auto& [path, bytes] : memory.files()) {
      const std::string prefix = std::string(kGenerations) + "/";
      if (path.rfind(prefix, 0) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string::npos || rest[0] < '1' || rest[0] > '9') continue;
      newest = std::max(newest, std::stoi(rest.substr(0, slash)));
    }
    if (newest == 0) {
      EXPECT_FALSE(required) << "no generation kept";
      return;
    }
    const std::string folder = std::string(kGenerations) + "/" + std::to_string(newest);
    EXPECT_EQ(memory.contents(folder + "/ACME.KEY"), books.keyFile()) << folder;
    EXPECT_EQ(memory.contents(folder + "/ACME.AGE"), books.ageFile()) << folder;
    EXPECT_FALSE(memory.has(std::string(kGenerations) + "/.new/GENERATION"));
  }

  // The books, FILENAME and the marker after a run whose calls from `first`
  // (from 0) on did not reach the files.
  void expectLeftBefore(const std::vector<HostCall>& trace, std::size_t first) {
    const Bytes key = testing::contentsOf(memory, kKey);
    const Bytes age = testing::contentsOf(memory, kAge);
    EXPECT_EQ(key, replay(books.keyFile(), trace, first, kKey));
    EXPECT_EQ(age, replay(books.ageFile(), trace, first, kAge));
    changed = testing::changedRecords(key, age);

    std::optional<std::size_t> deletion, markerDeletion, markerCreation;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].operation == HostOperation::Delete && trace[i].path == kFileName) deletion = i;
      if (trace[i].operation == HostOperation::Delete && trace[i].path == kMarker)
        markerDeletion = i;
      if (trace[i].operation == HostOperation::Create && trace[i].path == kMarker)
        markerCreation = i;
    }
    ASSERT_TRUE(deletion && markerDeletion && markerCreation);
    EXPECT_EQ(memory.has(kFileName), first <= *deletion);
    if (first <= *markerDeletion) {
      EXPECT_EQ(testing::contentsOf(memory, kMarker), kOldMarker);
    } else {
      EXPECT_EQ(memory.has(kMarker), first > *markerCreation);
    }
  }

  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
  const Bytes kOldMarker = bytesOf("old marker\r\n\x1a");
  Bytes finalMarker;
  testing::InMemoryRun runs;
  MemoryFileSystem& memory = runs.files();
  std::vector<std::string> changed;
};

TEST_F(FailureSweepTest, EveryHostCallFailedWithEveryErrorIsReportedAndFinishedByTheNextRun) {
  const std::vector<HostCall> trace = traceUninterrupted();
  ASSERT_GT(trace.size(), 40u);  // the set is large enough for every kind of call
  std::set<HostOperation> operations;
  for (const HostCall& call : trace) operations.insert(call.operation);
  for (HostOperation operation :
       {HostOperation::Lookup, HostOperation::Open, HostOperation::Create, HostOperation::Read,
        HostOperation::Write, HostOperation::Flush, HostOperation::Close, HostOperation::Delete,
        HostOperation::Rename, HostOperation::MakeDirectory, HostOperation::List,
        HostOperation::Copy, HostOperation::Lock}) {
    EXPECT_EQ(operations.count(operation), 1u) << hostOperationName(operation);
  }

  int tried = 0;
  for (int errorCode : {ENOSPC, EDQUOT, EROFS, EACCES, EIO, ENXIO}) {
    int trapped = 0;
    int committed = 0;
    for (bool sticky : {false, true}) {
      for (std::size_t k = 0; k < trace.size(); ++k) {
        SCOPED_TRACE("errno " + std::to_string(errorCode) + (sticky ? " for good" : " once") +
                     " at call " + std::to_string(k + 1) + " (" +
                     hostOperationName(trace[k].operation) + " " + trace[k].path + ")");
        ++tried;
        putBooks();
        FaultyFileSystem faulty(memory,
                                Fault{std::nullopt, static_cast<int>(k + 1), errorCode, sticky});
        const Outcome outcome = run(faulty);

        // The call whose failure stops the run: the failing call, or with a
        // disk that stays broken the first later one that is not passed over.
        std::optional<std::size_t> stopping;
        for (std::size_t j = k; j < trace.size() && (j == k || sticky); ++j) {
          if (!passedOver(trace, j, errorCode)) {
            stopping = j;
            break;
          }
        }
        if (!stopping) {
          EXPECT_TRUE(outcome.handedOver);
          EXPECT_EQ(testing::contentsOf(memory, kKey), closed.keyFile());
          EXPECT_EQ(testing::contentsOf(memory, kAge), closed.ageFile());
          // Only a refused deletion of FILENAME leaves it.
          EXPECT_EQ(memory.has(kFileName), trace[k].path == kFileName);
          EXPECT_EQ(testing::contentsOf(memory, kMarker), finalMarker);
        } else {
          ASSERT_FALSE(outcome.handedOver);
          EXPECT_EQ(outcome.status, 1);
          ++trapped;
          if (testing::committed(testing::contentsOf(memory, kAge))) ++committed;
          const int step = stepOf(trace, *stopping);
          const std::vector<std::string> expected =
              messageOf(errorNumberOf(trace[*stopping].operation, errorCode), step);
          for (const std::string& line : expected) {
            bool shown = false;
            for (const std::string& row : outcome.rows) {
              shown = shown || row.find(line) != std::string::npos;
            }
            EXPECT_TRUE(shown) << "missing '" << line << "' on\n"
                               << ::testing::PrintToString(outcome.rows);
          }
          expectLeftBefore(trace, k);
        }
        finishWithoutFault();
        expectNewestGenerationIsTheBooksBefore(!onGenerations(trace, k));
      }
    }
    std::printf(
        "errno %d: %zu cases, %d stopped with their message (%d after the commit point), "
        "%zu passed over\n",
        errorCode, 2 * trace.size(), trapped, committed, 2 * trace.size() - std::size_t(trapped));
  }
  EXPECT_EQ(tried, static_cast<int>(trace.size()) * 12);
  std::printf("failure points: %zu calls x 6 errnos x once/for good = %d cases\n", trace.size(),
              tried);
}

TEST_F(FailureSweepTest, ARunStoppedBeforeAnyHostCallLeavesBooksTheNextRunFinishes) {
  const std::vector<HostCall> trace = traceUninterrupted();
  std::set<std::vector<std::string>> changeSets;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    SCOPED_TRACE("stopped before call " + std::to_string(k + 1) + " (" +
                 hostOperationName(trace[k].operation) + " " + trace[k].path + ")");
    putBooks();
    testing::TracingFileSystem stopping(memory, static_cast<int>(k + 1));
    const Outcome outcome = run(stopping);
    ASSERT_TRUE(outcome.stopped) << "the stop did not reach the test";
    // Every 128-byte block is its old content or what the last write before the
    // stop put there; nothing of the stopping call or after it reached the
    // disk.
    expectLeftBefore(trace, k);
    changeSets.insert(changed);
    finishWithoutFault();
    expectNewestGenerationIsTheBooksBefore(true);
  }
  std::printf("crash points: %zu, %zu different books left\n", trace.size(), changeSets.size());
}

}  // namespace
}  // namespace closeout
