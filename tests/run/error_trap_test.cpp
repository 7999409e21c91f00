// The error trap and whole runs inside the test process, over an in-memory or a
// failing host file system, with the screen drawn into memory.
#include "run/error_trap.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "console/console.h"
#include "host/faulty_file_system.h"
#include "host/memory_diagnostic_sink.h"
#include "host/memory_file_system.h"
#include "host/memory_process_host.h"
#include "run/close_out.h"
#include "run/hand_over.h"
#include "run/run.h"
#include "support/account_set.h"
#include "support/in_memory_run.h"
#include "support/memory_files.h"
#include "support/screen_device.h"
#include "support/terminal_memory.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::Bytes;
using testing::bytesOf;

// Drives are indexed from A = 0, so entry 1 is B. The entries left empty are drives without a
// directory, which the hand-over test relies on for its D: case.
std::array<std::optional<std::string>, 25> booksOnDriveB() {
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = "/books";
  return directories;
}

class InProcessRun : public ::testing::Test {
 protected:
  // Trailing empty rows are dropped, so an expected list ends at its last text. Empty rows above
  // that text stay and must be listed as "".
  std::vector<std::string> rows(const testing::MemoryTerminal& terminal) const {
    std::vector<std::string> shown;
    for (int r = 1; r <= 25; ++r) shown.push_back(terminal.row(r));
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    return shown;
  }

  // Whole runs, books on drive B. No generations: the writes and flushes
  // counted here are the books' own.
  testing::InMemoryRun runs{{"CLOSEOUT_GENERATIONS=0"}};
  // A reference into runs, so it has to be declared after it: members are initialised in the order
  // of declaration. The same holds for diagnostics below, which is built from lines and drives.
  MemoryFileSystem& memory = runs.files();
  DriveMap drives{DriveMap::kDefaultCurrentDrive, booksOnDriveB()};
  MemoryDiagnosticSink lines;
  Diagnostics diagnostics{lines, drives};
};

// Steps 10, 20 and 280 have a text of their own, whatever the error number: 53 and 71 at step 10
// read the same. At other steps the general line shows both numbers, so 53 at step 260 is reported
// as itself.
TEST_F(InProcessRun, TheStepAloneChoosesTheMessage) {
  struct Case {
    std::uint8_t number;
    step::Number step;
    std::vector<std::string> rows;
  } cases[] = {
      {53,
       10,
       {"  *** The Name Of Your KEY File Not Found ***",
        "  Open A File Called  FILENAME  And Put The Name",
        "  Of Your Billing Code File In It (1st 8 char's only)",
        "  Then Go To System and Type  VELMORIX [Return]"}},
      {71,
       10,
       {"  *** The Name Of Your KEY File Not Found ***",
        "  Open A File Called  FILENAME  And Put The Name",
        "  Of Your Billing Code File In It (1st 8 char's only)",
        "  Then Go To System and Type  VELMORIX [Return]"}},
      {62, 20, {"  *** Your File DISKDRVE Not Found On This Disk ***"}},
      {7,
       280,
       {"   KORVAN.COM Not Found.  Put It & MERIX On This Disk then", "   Type  MERIX [Return]"}},
      {72,
       280,
       {"   KORVAN.COM Not Found.  Put It & MERIX On This Disk then", "   Type  MERIX [Return]"}},
      {53, 260, {"  *** ERROR No.  53  AT LINE No.  260  ***"}},
      {5, 1330, {"  *** ERROR No.  5  AT LINE No.  1330  ***"}},
      {255, 65535, {"  *** ERROR No.  255  AT LINE No.  65535  ***"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " at " + std::to_string(c.step));
    testing::MemoryTerminal terminal(80);
    FileTable files(memory, drives);
    Console console(terminal);
    ErrorTrap trap(console, files);
    // Without this call handle() would return kStatusFallback and print the one-line report that
    // the next test expects.
    trap.arm();
    EXPECT_EQ(trap.handle(c.number, c.step), ErrorTrap::kStatusTrapped);
    EXPECT_EQ(rows(terminal), c.rows);
    // One row is left blank between the message and the cursor: a four-row message puts the cursor
    // on row 6, a one-row message on row 3.
    EXPECT_EQ(terminal.cursorRow(), int(c.rows.size()) + 2);
    EXPECT_GE(terminal.releases(), 1);
  }
}

// The trap is built but not armed here. Numbers with a known text are reported by it; 200 and 64
// have none and share the "Unprintable error" wording.
TEST_F(InProcessRun, FailureBeforeTheTrapIsArmedGetsTheFallbackReport) {
  struct Case {
    std::uint8_t number;
    step::Number step;
    std::string row;
  } cases[] = {{6, 300, "Overflow in line 300"},
               {61, 225, "Disk full in line 225"},
               {200, 10, "Unprintable error in line 10"},
               {64, 5, "Unprintable error in line 5"}};
  for (const Case& c : cases) {
    testing::MemoryTerminal terminal(80);
    FileTable files(memory, drives);
    Console console(terminal);
    ErrorTrap trap(console, files);
    EXPECT_EQ(trap.handle(c.number, c.step), ErrorTrap::kStatusFallback);
    // The report starts on row 2, below an empty row 1. Row 3 is blank again, which puts the
    // cursor on row 4.
    EXPECT_EQ(rows(terminal), (std::vector<std::string>{"", c.row}));
    EXPECT_EQ(terminal.cursorRow(), 4);
  }
}

// The set has 45 KEY records with accounts in records 2 to 45, enough for the progress marks to
// fill one screen row and run into a second before the fault.
TEST_F(InProcessRun, FullDiskWhileAnAccountIsWrittenStopsTheRunWithTheWrittenRecordsKept) {
  AccountSetBuilder set(
      {.indexRecordCount = 45, .bucketCountText = " 3", .periodText = " 1", .flagText = "U"});
  set.addBucket(
      {testing::amount("1"), {}, {}, {}, testing::amount("2"), {}, {}, {}, {}, {}, {}, {}});
  set.addBucket(
      {testing::amount("1"), {}, {}, {}, testing::amount("2"), {}, {}, {}, {}, {}, {}, {}});
  for (int r = 2; r <= 45; ++r) set.addAccount(3);
  runs.putBooks(set);

  // A record write is one host write of the blocks it touches: the write of
  // record 40 is the one that finds the disk full.
  const int writesBefore = 40 - 2;
  // Accounts start at record 2, so records 2 to 39 take 38 writes and the 39th fails. ENOSPC
  // reaches the operator as error 61.
  FaultyFileSystem faulty(memory, writesBefore + 1, ENOSPC);
  const testing::RunOutcome outcome = runs.runOn(faulty);
  EXPECT_EQ(outcome.status, ErrorTrap::kStatusTrapped);

  // There is one mark for each of the 38 records written: 26 on the first row and 12 on the
  // second. 26 marks take 78 of the 80 columns and a 27th would need 81.
  std::string marks;
  for (int i = 0; i < 12; ++i) marks += " * ";
  std::string fullRow;
  for (int i = 0; i < 26; ++i) fullRow += " * ";
  // The full row is compared without its closing blank, hence 77 characters instead of 78. The
  // error message carries on in the row of the last marks.
  EXPECT_EQ(outcome.rows,
            (std::vector<std::string>{"                            *** Working ***", "",
                                      fullRow.substr(0, 77),
                                      marks + "  *** ERROR No.  61  AT LINE No.  225  ***"}));
  EXPECT_EQ(outcome.cursorRow, 6);
  EXPECT_FALSE(outcome.regionSet);

  // A copy, so that set still describes the books before the run and can serve for the AGE file,
  // which must be unchanged.
  AccountSetBuilder expected = set;
  // Records 40 to 45 keep their old totals, because the run stops at the failed write.
  for (std::size_t r = 2; r <= 39; ++r) expected.setPeriodTotal(r, testing::amount("3"));
  EXPECT_EQ(testing::contentsOf(memory, "/books/ACME.KEY"), expected.keyFile());
  EXPECT_EQ(testing::contentsOf(memory, "/books/ACME.AGE"), set.ageFile());
  // FILENAME has to survive a stopped run, since the next run reads the set's name from it. The
  // marker is not created either.
  EXPECT_TRUE(memory.has("./FILENAME"));
  EXPECT_FALSE(memory.has("./%20"));
  EXPECT_EQ(outcome.started, "");
}

// The banner is already on the screen when the period -1 is refused. Comparing both files byte for
// byte shows that the refusal comes before the books are changed.
TEST_F(InProcessRun, WorkingBannerThenPeriodOutOfRangeAtStep120) {
  struct Case {
    int width;
    std::vector<std::string> rows;
    int cursorRow;
  } cases[] = {
      {80,
       {"                            *** Working ***", "",
        "  *** ERROR No.  5  AT LINE No.  120  ***"},
       5},
      // At 40 columns the second zone separator ends the row: the banner starts
      // the next one, and the error line's last item does not fit after 38 columns.
      {40, {"", "*** Working ***", "", "  *** ERROR No.  5  AT LINE No.  120", " ***"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    AccountSetBuilder set(
        {.indexRecordCount = 2, .bucketCountText = " 3", .periodText = "-1", .flagText = "U"});
    set.addBucket(std::array<MbfDouble, 12>{});
    set.addBucket(std::array<MbfDouble, 12>{});
    set.addAccount(3);
    runs.putBooks(set);
    const testing::RunOutcome outcome = runs.runOn(memory, {}, c.width);
    EXPECT_EQ(outcome.status, ErrorTrap::kStatusTrapped);
    EXPECT_EQ(outcome.rows, c.rows);
    EXPECT_EQ(outcome.cursorRow, c.cursorRow);
    EXPECT_EQ(testing::contentsOf(memory, "/books/ACME.KEY"), set.keyFile());
    EXPECT_EQ(testing::contentsOf(memory, "/books/ACME.AGE"), set.ageFile());
  }
}

TEST_F(InProcessRun, RefusedDeletionOfFileNameIsPassedOverSilently) {
  struct RefusingFileSystem : MemoryFileSystem {
    HostResult<bool> remove(const std::string& path) override {
      // Just this one path is refused. Other deletions go to the base class and work as usual.
      if (path == "./FILENAME") return HostFailure{HostOperation::Delete, EACCES, path};
      return MemoryFileSystem::remove(path);
    }
  } refusing;
  // FILENAME names the set and DISKDRVE its drive. The books of drive C are looked for in the
  // current directory here, unlike the other tests' books on B.
  refusing.put("./FILENAME", bytesOf("ACME\r\n\x1a"));
  refusing.put("./DISKDRVE", bytesOf("C\r\n\x1a"));
  refusing.put("./KORVAN.EXE", bytesOf("#!/bin/sh\n"));
  // An empty set: no close-out due.
  refusing.put("./ACME.KEY", {});
  refusing.put("./ACME.AGE", {});
  const testing::RunOutcome outcome = runs.runOn(refusing, {}, 40);
  EXPECT_TRUE(outcome.handedOver);
  EXPECT_EQ(outcome.started, "./KORVAN.EXE");
  EXPECT_TRUE(refusing.has("./FILENAME"));
  // The text is 6 bytes long, and 122 zero bytes fill it up to one 128-byte block.
  Bytes marker = bytesOf(" 1 \r\n\x1a");
  marker.resize(128, 0);
  EXPECT_EQ(testing::contentsOf(refusing, "./%20"), marker);
  EXPECT_EQ(outcome.rows, (std::vector<std::string>{"              *** Done ***"}));
  EXPECT_EQ(outcome.cursorRow, 3);
}

// A refused name must leave the files open, so that the caller can still report the error. The
// second half shows the other side: once the checks pass, the files are closed and the program is
// started.
TEST_F(InProcessRun, HandOverChecksComeBeforeAnythingIsClosed) {
  struct Case {
    std::string name;
    // 52 is for names that cannot be used: wildcards, an empty base name, or a drive without a
    // directory. Z would be index 25, past the 25 entries of the drive map. 53 is for well-formed
    // names whose file does not exist.
    std::uint8_t error;
  } cases[] = {{"KORV?N", 52}, {"K*", 52},     {"Z:KORVAN", 52}, {"D:KORVAN", 52},  {"", 52},
               {".EXE", 52},   {"KORVAN", 53}, {"B:KORVAN", 53}, {"korvan.com", 53}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryTerminal terminal(80);
    FileTable files(memory, drives);
    Console console(terminal);
    MemoryProcessHost process;
    // File 3 is the witness: as long as the table still finds it, nothing has been closed.
    files.openOutput(3, "OPEN");
    try {
      handOver(c.name, {memory, drives, files, console, process, diagnostics}, "");
      ADD_FAILURE() << "handed over";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), c.error);
    }
    EXPECT_NE(files.find(3), nullptr);  // nothing closed
    (void)files.closeAll();
  }

  // Names are upper-cased and given the extension EXE.
  memory.put("/books/KORVAN.EXE", bytesOf("#!/bin/sh\n"));
  testing::MemoryTerminal terminal(80);
  FileTable files(memory, drives);
  Console console(terminal);
  MemoryProcessHost process;
  files.openOutput(3, "OPEN");
  // A successful hand-over does not return either. It ends in ProcessEnded, and process keeps the
  // path it was asked to start.
  EXPECT_THROW(handOver("b:korvan", {memory, drives, files, console, process, diagnostics}, ""),
               ProcessEnded);
  EXPECT_EQ(process.started(), "/books/KORVAN.EXE");
  EXPECT_EQ(files.find(3), nullptr);  // closed at the point of no return
  // Nothing was written to file 3, yet closing it leaves a whole 128-byte block.
  EXPECT_EQ(testing::contentsOf(memory, "./OPEN").size(), 128u);
}

}  // namespace
}  // namespace closeout
