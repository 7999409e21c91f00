// Steps 95 to 230 and 1000 to 1330: every account's current-period amounts rolled
// up into its period total in the KEY file.
#pragma once

namespace closeout {

class Run;

void rollUpBalances(Run& run);

}  // namespace closeout
