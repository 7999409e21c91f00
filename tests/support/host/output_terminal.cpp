/*
 * Points a descriptor at a new pseudo-terminal, whose master end drain() reads, and puts the old
 * target back on destruction. When setup fails early, the descriptor stays as it was.
 */
#include "support/output_terminal.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>

namespace closeout::testing {

OutputOnATerminal::OutputOnATerminal(int descriptor) : descriptor_(descriptor) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  // Text still buffered belongs to the old output and must leave before the descriptor changes.
  std::fflush(stdout);
  saved_ = ::dup(descriptor_);
  ::dup2(slave, descriptor_);
  ::close(slave);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
}

OutputOnATerminal::~OutputOnATerminal() {
  if (saved_ >= 0) {
    ::dup2(saved_, descriptor_);
    ::close(saved_);
  }
  if (master_ >= 0) ::close(master_);
}

std::string OutputOnATerminal::drain() {
  std::string text;
  char buffer[4096];
  for (;;) {
    // The master is non-blocking, so an empty terminal ends the loop.
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace closeout::testing
