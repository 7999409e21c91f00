// The close-out run: one fixed sequence of numbered steps over one account set.
#pragma once

#include "console/console.h"
#include "files/file_table.h"
#include "run/run_state.h"
#include "run/steps.h"

namespace closeout {

class Run {
 public:
  static constexpr std::int16_t kHandOffSlot = 1;
  static constexpr std::int16_t kKeySlot = 1;
  static constexpr std::int16_t kAgeSlot = 2;

  Run(FileTable& files, Console& console) : files_(files), console_(console) {}

  // Steps 5 to 280. Returns the process exit status when the run ends here
  // instead of handing over to the next program.
  int execute();

  // The step being executed; a failure is reported with it.
  void enter(step::Number step) { step_ = step; }
  step::Number currentStep() const { return step_; }

  FileTable& files() { return files_; }
  Console& console() { return console_; }
  RunState& state() { return state_; }

 private:
  void readHandOffFiles();
  void openAccountFiles();
  void steps();

  FileTable& files_;
  Console& console_;
  RunState state_;
  step::Number step_ = 0;
};

}  // namespace closeout
