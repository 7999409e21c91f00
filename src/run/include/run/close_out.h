// A whole close-out on a host: the one assembly of the run, used by the program,
// the benchmarks and every in-process test.
#pragma once

#include <string>

#include "host/host.h"
#include "run/run_ending.h"

namespace closeout {

// Steps 5 to 280 over the host's files, screen, process and environment. Returns
// how a run ended that ends instead of handing over to the next program; no
// RunError leaves it (the error trap takes each one).
CloseOutEnding runCloseOut(const Host& host);
// The same, filling `ending` as the run goes: a host whose hand-over does not
// return (a memory host ends the run by an exception of its own) leaves in it
// how the run ended all the same.
void runCloseOut(const Host& host, CloseOutEnding& ending);

// The generic error line the screen shows for the stop, without its line end.
std::string stopLine(const RunStop& stop);

}  // namespace closeout
