// Standard output kept in memory: a terminal (control sequences) or a file or a
// pipe (a plain transcript), of a given width, that keeps every write it is sent
// as one piece.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal_device.h"

namespace closeout {

class MemoryTerminalDevice : public TerminalDevice {
 public:
  // A transcript: not a terminal, no width.
  MemoryTerminalDevice() = default;
  // A terminal (or a transcript) whose display is `columns` wide, 0 for none.
  MemoryTerminalDevice(bool terminal, int columns) : terminal_(terminal), columns_(columns) {}

  void write(std::string_view bytes) override { writes_.emplace_back(bytes); }
  bool isTerminal() override { return terminal_; }
  int columns() override { return columns_; }

  // Each write, in order.
  const std::vector<std::string>& writes() const { return writes_; }
  // Every byte written so far.
  std::string bytes() const;

 private:
  bool terminal_ = false;
  int columns_ = 0;
  std::vector<std::string> writes_;
};

}  // namespace closeout
