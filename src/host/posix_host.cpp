#include <fcntl.h>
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

void openStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // F_GETFD fails only on a descriptor that is not open.
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor is this one, since those below it are open:
    // the open takes its place, or leaves it closed when it fails.
    (void)::open("/dev/null", O_RDWR);
  }
}

PosixHost::PosixHost(int argc, char** argv)
    : environment_(processEnvironment()),
      files_(makePosixFileSystem()),
      terminal_(makeFdTerminalDevice(STDOUT_FILENO)),
      clock_(makeMonotonicClock()),
      diagnostics_(makePosixDiagnosticSink(environment_)),
      process_(makePosixProcessHost(argc, argv)) {}

PosixHost::~PosixHost() = default;

}  // namespace closeout
