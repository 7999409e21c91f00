// Signal dispositions through sigaction(2).
#include <signal.h>

#include "host/signals.h"

namespace closeout {

void ignoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace closeout
