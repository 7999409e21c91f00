// A whole close-out on a host: the one assembly of the run, used by the program,
// the benchmarks and every in-process test.
#pragma once

#include "host/host.h"

namespace closeout {

// Steps 5 to 280 over the host's files, screen, process and environment. Returns
// the exit status of a run that ends instead of handing over to the next program;
// no RunError leaves it (the error trap takes each one).
int runCloseOut(const Host& host);

}  // namespace closeout
