// Steps 260 to 280, the end of every run that does not fail: FILENAME deleted,
// the completion banner, the marker file for the next program, and the hand-over.
#pragma once

#include "numbers/mbf_double.h"

namespace closeout {

class Run;

// The number the next program expects to find in the marker file.
MbfDouble completionValue();

void completeRun(Run& run);

}  // namespace closeout
