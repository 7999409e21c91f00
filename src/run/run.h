// The close-out run: one fixed sequence of numbered steps over one account set.
#pragma once

#include "console/console.h"
#include "files/account_files.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "files/host_file_system.h"
#include "run/error_trap.h"
#include "run/hand_over.h"
#include "run/process_host.h"
#include "run/run_state.h"
#include "run/steps.h"

namespace closeout {

struct RunHost {
  HostFileSystem& hostFiles;
  const DriveMap& drives;
  FileTable& files;
  Console& console;
  ProcessHost& process;
};

class Run {
 public:
  static constexpr std::int16_t kHandOffSlot = 1;
  static constexpr std::int16_t kKeySlot = 1;
  static constexpr std::int16_t kAgeSlot = 2;
  static constexpr std::int16_t kMarkerSlot = 2;

  explicit Run(RunHost host) : host_(host), trap_(host.console, host.files) {}

  // Steps 5 to 280. Returns the exit status of a run that ends here instead of
  // handing over to the next program.
  int execute();

  // The step being executed; a failure is reported with it.
  void enter(step::Number step) { step_ = step; }
  step::Number currentStep() const { return step_; }

  FileTable& files() { return host_.files; }
  Console& console() { return host_.console; }
  RunState& state() { return state_; }
  RecordFile& keyFile() { return host_.files.recordFile(kKeySlot, error::kBadFileMode); }
  RecordFile& ageFile() { return host_.files.recordFile(kAgeSlot, error::kBadFileMode); }
  KeyRecord& key() { return key_; }
  AgeRecord& age() { return age_; }
  HandOverHost handOverHost() {
    return {host_.files, host_.drives, host_.hostFiles, host_.console, host_.process};
  }

 private:
  void readHandOffFiles();
  void openAccountFile(std::int16_t slot, std::string_view extension, std::uint16_t length);
  void steps();

  RunHost host_;
  ErrorTrap trap_;
  RunState state_;
  KeyRecord key_;
  AgeRecord age_;
  step::Number step_ = 0;
};

}  // namespace closeout
