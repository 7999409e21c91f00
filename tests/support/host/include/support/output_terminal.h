// A standard descriptor (standard output by default) moved onto the slave of a
// new pseudo-terminal for the life of the object; what reaches the terminal is
// drained from the master.
#pragma once

#include <string>

#include <unistd.h>

namespace closeout::testing {

class OutputOnATerminal {
 public:
  explicit OutputOnATerminal(int descriptor = STDOUT_FILENO);
  ~OutputOnATerminal();
  OutputOnATerminal(const OutputOnATerminal&) = delete;
  OutputOnATerminal& operator=(const OutputOnATerminal&) = delete;

  bool ready() const { return saved_ >= 0; }
  // What the terminal has been sent so far.
  std::string drain();

 private:
  int descriptor_;
  int master_ = -1;
  int saved_ = -1;
};

}  // namespace closeout::testing
