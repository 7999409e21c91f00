// The run's one error trap: every failure ends here with the message for its step
// or the generic error line, and the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "books/steps.h"
#include "console/console.h"
#include "files/file_table.h"
#include "files/run_error.h"

namespace closeout {

class ErrorTrap {
 public:
  // Exit statuses of a run that ends here.
  static constexpr int kStatusTrapped = 1;
  static constexpr int kStatusFallback = 3;

  ErrorTrap(Console& console, FileTable& files) : console_(console), files_(files) {}

  // Step 5: from now on every failure is taken by handle.
  void arm() { armed_ = true; }

  // Runs the steps; a failure they raise is handled with the step that
  // currentStep() names then, and once every file is closed, given to
  // diagnose (whose log file then finds a descriptor free). Returns the exit
  // status of a run that ends here.
  template <typename Steps, typename CurrentStep, typename Diagnose>
  int guard(Steps&& steps, CurrentStep&& currentStep, Diagnose&& diagnose) {
    try {
      steps();
      return 0;
    } catch (const RunError& failure) {
      const int status = handle(failure.number(), currentStep());
      diagnose(failure);
      return status;
    }
  }

  // The operator's lines for the failure (the lines of its step for steps 10, 20
  // and 280, else the error line), then the end of the run. A failure before
  // arm() gets the fallback report.
  int handle(std::uint8_t number, step::Number step);

  // The generic error line of a failure, as the screen shows it when it fits
  // the rest of the row: "  *** ERROR No.  61  AT LINE No.  258  ***".
  static std::string errorLine(std::uint8_t number, step::Number step);

 private:
  int report(std::uint8_t number, step::Number step);
  int fallbackReport(std::uint8_t number, step::Number step);
  void printLine(std::string_view line);
  void endRun();

  Console& console_;
  FileTable& files_;
  bool armed_ = false;
};

}  // namespace closeout
