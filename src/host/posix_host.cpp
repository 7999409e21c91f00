#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

PosixHost::PosixHost(int argc, char** argv)
    : environment_(processEnvironment()),
      files_(makePosixFileSystem()),
      terminal_(makeFdTerminalDevice(STDOUT_FILENO)),
      diagnostics_(makePosixDiagnosticSink(environment_)),
      process_(makePosixProcessHost(argc, argv)) {}

PosixHost::~PosixHost() = default;

}  // namespace closeout
