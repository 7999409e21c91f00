// The close-out run: one fixed sequence of numbered steps over one account set.
// runCloseOut (run/close_out.h) assembles it on a host.
//
// Inside the run every failure is a RunError carrying its error number
// (files/run_error.h), raised where it happens; only the error trap
// (run/error_trap.h) catches it, shows it and ends the run with its status. The
// generations (run/generations.h) raise nothing: their failures are warnings.
#pragma once

#include <cstdint>
#include <optional>

#include "books/account_files.h"
#include "books/steps.h"
#include "console/console.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "host/host_file_system.h"
#include "host/process_host.h"
#include "run/diagnostics.h"
#include "run/error_trap.h"
#include "run/generations.h"
#include "run/run_ending.h"
#include "run/run_state.h"

namespace closeout {

// The parts a run works with; they outlive it.
struct RunParts {
  HostFileSystem& hostFiles;
  const DriveMap& drives;
  FileTable& files;
  Console& console;
  ProcessHost& process;
  Diagnostics& diagnostics;
  // The generations of the set; none are kept, and the set is not locked, without.
  CloseOutGenerations* generations = nullptr;
  // Where the run records how it ends, when someone asks.
  CloseOutEnding* ending = nullptr;
};

class Run {
 public:
  static constexpr std::int16_t kHandOffSlot = 1;
  static constexpr std::int16_t kKeySlot = 1;
  static constexpr std::int16_t kAgeSlot = 2;
  static constexpr std::int16_t kMarkerSlot = 2;

  explicit Run(RunParts parts) : parts_(parts), trap_(parts.console, parts.files) {}

  // Steps 5 to 280. Returns the exit status of a run that ends here instead of
  // handing over to the next program.
  int execute();

  // The step being executed; a failure is reported with it.
  void enter(step::Number step) {
    place_.step = step;
    place_.file.reset();
  }
  step::Number currentStep() const { return place_.step; }
  // For the diagnostics: the record the step works on, and the file where the
  // step uses more than one.
  void atRecord(std::int32_t record) { place_.record = record; }
  void atFile(StepFile file) { place_.file = file; }

  FileTable& files() { return parts_.files; }
  Console& console() { return parts_.console; }
  RunState& state() { return state_; }
  // The summary's figures into the ending, before the hand-over.
  void recordFigures();
  RecordFile& keyFile() { return parts_.files.recordFile(kKeySlot, error::kBadFileMode); }
  RecordFile& ageFile() { return parts_.files.recordFile(kAgeSlot, error::kBadFileMode); }
  KeyRecord& key() { return key_; }
  AgeRecord& age() { return age_; }
  const RunParts& parts() const { return parts_; }

 private:
  void readHandOffFiles();
  void openAccountFile(std::int16_t slot, std::string_view extension, std::uint16_t length);
  void steps();
  void keepLogOffFixedFiles();
  void findAccountFiles();
  StepFile missingAccountFile();
  void listSetsOnDrive();
  void lookForFinishedCloseOut(const RunError& failure);
  StepFile lockAccountSet();
  void warnAboutAccountFile(StepFile file, std::int16_t slot);
  void warnAboutOneFile();
  // Warns when the header counts more records than the file holds; returns the
  // file's length, nullopt where the host cannot tell it.
  std::optional<std::uint64_t> warnAboutCount(StepFile file, RecordFile& records,
                                              std::int16_t count);

  RunParts parts_;
  ErrorTrap trap_;
  RunState state_;
  KeyRecord key_;
  AgeRecord age_;
  FailurePlace place_;
};

}  // namespace closeout
