// Whole close-out runs inside the test process, on the in-memory host
// (host/memory_host.h): the account set ACME in /books on drive B, the hand-off
// files and a stand-in KORVAN.EXE in the current directory, the screen drawn
// into memory. The files stay from run to run; every run has a fresh screen,
// process host, diagnostic sink and a clock that stands still, so that a run
// over the same files makes the same calls every time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_file_system.h"
#include "host/memory_file_system.h"
#include "run/run_ending.h"
#include "support/account_set.h"

namespace closeout::testing {

// What one run did.
struct RunOutcome {
  bool handedOver = false;         // it started the next program
  bool stopped = false;            // a traced host stopped it (RunStopped)
  int status = -1;                 // its exit status when it ended otherwise
  std::vector<std::string> rows;   // the screen
  int cursorRow = 0;               // where the screen's cursor was left
  bool regionSet = false;          // the screen's scroll region was not released
  std::string started;             // the program it started, "" for none
  std::vector<std::string> lines;  // the diagnostic lines
  CloseOutEnding ending;           // how the run says it ended
};

class InMemoryRun {
 public:
  static constexpr std::string_view kBooks = "/books";
  static constexpr std::string_view kKey = "/books/ACME.KEY";
  static constexpr std::string_view kAge = "/books/ACME.AGE";
  static constexpr std::string_view kFileName = "./FILENAME";
  static constexpr std::string_view kDiskDrive = "./DISKDRVE";
  static constexpr std::string_view kProgram = "./KORVAN.EXE";
  static constexpr std::string_view kMarker = "./%20";

  // Runs with these settings besides CLOSEOUT_DRIVE_B=/books; generations are
  // kept as the run keeps them by default unless a setting says otherwise.
  explicit InMemoryRun(std::vector<std::string> settings = {});

  MemoryFileSystem& files() { return files_; }

  // The set's two files, the hand-off files naming ACME on drive B, and the
  // stand-in program.
  void putBooks(const AccountSetBuilder& set);
  void putHandOffFiles();

  // A run on the in-memory files, or on files wrapped around them (a fault, a
  // trace); `settings` are added to the fixture's for this run alone.
  // The screen is 80 columns wide unless `columns` says otherwise.
  static constexpr int kScreenColumns = 80;
  RunOutcome run(const std::vector<std::string>& settings = {});
  RunOutcome runOn(HostFileSystem& files, const std::vector<std::string>& settings = {},
                   int columns = kScreenColumns);

 private:
  MemoryFileSystem files_;
  std::vector<std::string> settings_;
};

}  // namespace closeout::testing
