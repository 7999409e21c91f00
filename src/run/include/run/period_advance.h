// Steps 240 to 258: the next period becomes current, the AGE header records it and
// the finished close-out, and the new period's amount slots are cleared.
#pragma once

namespace closeout {

class Run;

void advancePeriod(Run& run);

}  // namespace closeout
