// Steps 95 to 230: every account's current-period amounts cleaned and rolled up
// into its period total in the KEY file.
#pragma once

namespace closeout {

class Run;

void rollUpBalances(Run& run);

}  // namespace closeout
