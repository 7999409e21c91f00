// Standard output as the run's screen: where the terminal layer's bytes go, and
// what kind of display stands behind it.
#pragma once

#include <memory>
#include <string_view>

namespace closeout {

// Where a terminal layer's bytes go.
class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  // All the bytes, in one piece where the host takes them so. Screen output cannot
  // fail: bytes the host refuses are dropped.
  virtual void write(std::string_view bytes) = 0;
};

class TerminalDevice : public TerminalOutput {
 public:
  // True when the output is a terminal (control sequences), false for a file or
  // a pipe (a plain transcript).
  virtual bool isTerminal() = 0;
  // The display's width in columns as it is now, or 0 when it has none.
  virtual int columns() = 0;
};

// The device on a file descriptor.
std::unique_ptr<TerminalDevice> makeFdTerminalDevice(int fd);

}  // namespace closeout
