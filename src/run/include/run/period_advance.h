// Steps 240 to 258: the next period becomes current and its amount slots are
// cleared in every bucket record; then step 250, the close-out's commit point,
// puts the books on stable storage and records the new period and the finished
// close-out in the AGE header.
#pragma once

namespace closeout {

class Run;

void advancePeriod(Run& run);

}  // namespace closeout
