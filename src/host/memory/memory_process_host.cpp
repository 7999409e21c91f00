/*
 * Records the path or status it is given, then throws ProcessEnded, so neither call returns to its
 * caller.
 */
#include "host/memory_process_host.h"

namespace closeout {

HostFailure MemoryProcessHost::replaceProcess(const std::string& path) {
  started_ = path;
  throw ProcessEnded{0, true};
}

void MemoryProcessHost::endProcess(int status) {
  endStatus_ = status;
  throw ProcessEnded{status, false};
}

}  // namespace closeout
