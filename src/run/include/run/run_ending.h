// How a close-out ended, as data: for the program's exit status, and for acctset,
// which runs the close-out in memory and reports what it would do.
#pragma once

#include <cstdint>
#include <optional>

#include "books/steps.h"

namespace closeout {

// The figures of the summary line.
struct CloseOutFigures {
  bool due = false;
  std::int16_t periodBefore = 0;
  std::int16_t periodAfter = 0;
  std::int32_t accountsRolledUp = 0;
  std::int32_t bucketRecordsCleared = 0;
};

struct CloseOutEnding {
  // The exit status of a run that ended without handing over; 0 otherwise.
  int status = 0;
  // The run reached the hand-over's point of no return.
  bool handedOver = false;
  // Where a run that ended in its error trap stopped.
  std::optional<RunStop> stop;
  // As far as the run got; whole once it hands over.
  CloseOutFigures figures;
};

}  // namespace closeout
