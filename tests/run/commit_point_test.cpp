// The AGE header as the close-out's commit point, inside the test process: a
// failure at any host call of a small close-out leaves books that the next run
// finishes with exactly the bytes of an uninterrupted run.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/faulty_file_system.h"
#include "host/memory_diagnostic_sink.h"
#include "host/memory_file_system.h"
#include "host/memory_process_host.h"
#include "run/run.h"
#include "support/account_set.h"
#include "support/close_out_oracle.h"
#include "support/memory_files.h"
#include "support/terminal_memory.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::Bytes;
using testing::bytesOf;

constexpr const char* kKey = "/books/ACME.KEY";
constexpr std::size_t kAgeRecordLength = 96;

// The AGE header record of an AGE file's bytes.
Bytes headerOf(const Bytes& ageFile) {
  return Bytes(ageFile.begin(), ageFile.begin() + kAgeRecordLength);
}
constexpr const char* kAge = "/books/ACME.AGE";

std::array<std::optional<std::string>, 25> booksOnDriveB() {
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = "/books";
  return directories;
}

// Four accounts on five bucket records, current period 2, a close-out due.
AccountSetBuilder smallSet() {
  AccountSetBuilder set(
      {.indexRecordCount = 5, .bucketCountText = " 6", .periodText = " 2", .flagText = "U"});
  const std::array<std::string_view, 12> texts = {"125.5", "-7.25", "1000", "0.1", "33.33", "12",
                                                  "-0.75", "9",     "1E-3", "0.5", "-2500", "77"};
  for (int r = 2; r <= 6; ++r) set.addBucketTexts(texts);
  for (std::int16_t bucket : std::initializer_list<std::int16_t>{3, 4, 3, 6})
    set.addAccount(bucket);
  return set;
}

// The books after the close-out, worked out from the rules: the period-2 totals
// and the period-3 slots cleared, header " 3" and "I".
AccountSetBuilder closedOut(const AccountSetBuilder& set) {
  AccountSetBuilder expected = set;
  const std::pair<std::size_t, std::size_t> rolled[] = {{2, 3}, {3, 4}, {4, 3}, {5, 6}};
  for (auto [keyRecord, bucket] : rolled) {
    std::array<MbfDouble, 12> held;
    for (int s = 1; s <= 12; ++s) held[static_cast<std::size_t>(s - 1)] = set.amountSlot(bucket, s);
    expected.setPeriodTotal(keyRecord, testing::expectedPeriodTotal(held, 2));
  }
  for (std::size_t r = 2; r <= 6; ++r) {
    for (int slot : {3, 7, 11}) expected.setAmountSlot(r, slot, testing::kClearedSlot);
  }
  expected.setAgeHeaderField(3, " 3");
  expected.setAgeHeaderField(4, "I");
  return expected;
}

class CommitPointTest : public ::testing::Test {
 protected:
  CommitPointTest() {
    memory.addDirectory("/books");
    memory.put(kKey, set.keyFile());
    memory.put(kAge, set.ageFile());
    memory.put("./DISKDRVE", bytesOf("B\r\n\x1a"));
    memory.put("./KORVAN.EXE", bytesOf("#!/bin/sh\n"));
    putFileName();
  }
  void putFileName() { memory.put("./FILENAME", bytesOf("ACME\r\n\x1a")); }

  struct Outcome {
    bool handedOver = false;
    int status = 0;
    std::vector<std::string> rows;
  };
  // One whole run over the host files; a run that hands over ends in ProcessEnded.
  Outcome run(HostFileSystem& host) {
    testing::MemoryTerminal terminal(80);
    FileTable files(host, drives);
    Console console(terminal);
    MemoryProcessHost process;
    Diagnostics diagnostics(lines, drives);
    closeout::Run closeOut({host, drives, files, console, process, diagnostics});
    Outcome outcome;
    try {
      outcome.status = closeOut.execute();
    } catch (const ProcessEnded&) {
      outcome.handedOver = true;
    }
    for (int r = 1; r <= 25; ++r) outcome.rows.push_back(terminal.row(r));
    return outcome;
  }

  const AccountSetBuilder set = smallSet();
  MemoryFileSystem memory;
  DriveMap drives{DriveMap::kDefaultCurrentDrive, booksOnDriveB()};
  MemoryDiagnosticSink lines;
};

TEST_F(CommitPointTest, AFailureAtAnyHostCallIsFinishedByTheNextRun) {
  const AccountSetBuilder expected = closedOut(set);
  FaultyFileSystem counting(memory, Fault{});
  ASSERT_TRUE(run(counting).handedOver);
  ASSERT_EQ(testing::contentsOf(memory, kKey), expected.keyFile());
  ASSERT_EQ(testing::contentsOf(memory, kAge), expected.ageFile());
  const int calls = counting.calls();
  ASSERT_GT(calls, 40);
  ASSERT_EQ(counting.callsOf(HostOperation::Flush), 3);

  // A one-off media error, a disk that stays full, a drive that stays away.
  const Fault kinds[] = {{std::nullopt, 0, EIO, false},
                         {std::nullopt, 0, ENOSPC, true},
                         {std::nullopt, 0, ENOMEDIUM, true}};
  for (Fault fault : kinds) {
    for (int call = 1; call <= calls; ++call) {
      SCOPED_TRACE("errno " + std::to_string(fault.errorCode) + " at call " + std::to_string(call));
      memory.put(kKey, set.keyFile());
      memory.put(kAge, set.ageFile());
      putFileName();
      fault.failingCall = call;
      FaultyFileSystem faulty(memory, fault);
      run(faulty);

      // The header is the old one until the whole close-out is on disk.
      const Bytes age = testing::contentsOf(memory, kAge);
      const Bytes header = headerOf(age);
      const Bytes oldHeader = headerOf(set.ageFile());
      const Bytes newHeader = headerOf(expected.ageFile());
      ASSERT_TRUE(header == oldHeader || header == newHeader);
      if (header == newHeader) {
        EXPECT_EQ(testing::contentsOf(memory, kKey), expected.keyFile());
        EXPECT_EQ(age, expected.ageFile());
      }

      // The operator writes FILENAME again where the run had deleted it.
      if (!memory.has("./FILENAME")) putFileName();
      EXPECT_TRUE(run(memory).handedOver);
      EXPECT_EQ(testing::contentsOf(memory, kKey), expected.keyFile());
      EXPECT_EQ(testing::contentsOf(memory, kAge), expected.ageFile());
    }
  }
}

TEST_F(CommitPointTest, AFailedFlushIsAnErrorAtStep250ThatFreesNoSlot) {
  struct Case {
    int flush;  // 1: the KEY file, 2: the AGE file before the header, 3: after it
    int errorCode;
    std::string line;
    bool committed;
  } cases[] = {
      {1, ENOSPC, "  *** ERROR No.  61  AT LINE No.  250  ***", false},
      {1, EROFS, "  *** ERROR No.  70  AT LINE No.  250  ***", false},
      {2, ENOMEDIUM, "  *** ERROR No.  71  AT LINE No.  250  ***", false},
      {2, EIO, "  *** ERROR No.  72  AT LINE No.  250  ***", false},
      {3, EDQUOT, "  *** ERROR No.  61  AT LINE No.  250  ***", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flush) + " errno " + std::to_string(c.errorCode));
    memory.put(kKey, set.keyFile());
    memory.put(kAge, set.ageFile());
    putFileName();
    FaultyFileSystem faulty(memory, Fault{HostOperation::Flush, c.flush, c.errorCode});
    Outcome outcome = run(faulty);
    EXPECT_FALSE(outcome.handedOver);
    EXPECT_EQ(outcome.status, ErrorTrap::kStatusTrapped);
    // The error line follows the five clearing marks on their row.
    EXPECT_EQ(outcome.rows[2], "- - - - - " + c.line);
    // FILENAME, DISKDRVE, then both account files, still open for the trap to
    // close: no slot was given up (a freed slot's file is dropped unclosed).
    EXPECT_EQ(faulty.callsOf(HostOperation::Close), 4);
    EXPECT_EQ(faulty.callsOf(HostOperation::Flush), c.flush);
    const Bytes age = testing::contentsOf(memory, kAge);
    const AccountSetBuilder expected = closedOut(set);
    EXPECT_EQ(headerOf(age), headerOf(c.committed ? expected.ageFile() : set.ageFile()));
    EXPECT_TRUE(memory.has("./FILENAME"));
  }
}

TEST_F(CommitPointTest, NothingIsFlushedWhenNoCloseOutIsDue) {
  AccountSetBuilder done = set;
  done.setAgeHeaderField(4, "I");
  memory.put(kAge, done.ageFile());
  FaultyFileSystem counting(memory, Fault{});
  EXPECT_TRUE(run(counting).handedOver);
  EXPECT_EQ(counting.callsOf(HostOperation::Flush), 0);
}

TEST_F(CommitPointTest, OnlyTheAccountFilesAreOpenedForWriting) {
  struct Recording : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    HostResult<std::unique_ptr<HostFile>> open(const std::string& path,
                                               FileAccess access) override {
      opens.emplace_back(path, access);
      return FileSystemWrapper::open(path, access);
    }
    std::vector<std::pair<std::string, FileAccess>> opens;
  } recording(memory);
  EXPECT_TRUE(run(recording).handedOver);
  const std::vector<std::pair<std::string, FileAccess>> expected = {
      {"./FILENAME", FileAccess::ReadOnly},
      {"./DISKDRVE", FileAccess::ReadOnly},
      {kKey, FileAccess::ReadWrite},
      {kAge, FileAccess::ReadWrite},
      {"./KORVAN.EXE", FileAccess::ReadOnly}};
  EXPECT_EQ(recording.opens, expected);
}

}  // namespace
}  // namespace closeout
