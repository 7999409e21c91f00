#include "run/run.h"

namespace closeout {

int runCloseout() { return 0; }

}  // namespace closeout
