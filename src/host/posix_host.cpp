#include <unistd.h>

#include "host/host.h"

extern char** environ;

namespace closeout {

Environment processEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return Environment(std::move(entries));
}

PosixHost::PosixHost(int argc, char** argv)
    : files_(makePosixFileSystem()),
      terminal_(makeFdTerminalDevice(STDOUT_FILENO)),
      clock_(makeMonotonicClock()),
      process_(makePosixProcessHost(argc, argv)),
      environment_(processEnvironment()) {}

PosixHost::~PosixHost() = default;

}  // namespace closeout
