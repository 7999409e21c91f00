// A display that is a plain transcript of the printed rows (see terminal.h).
#pragma once

#include <string>

#include "console/terminal.h"

namespace closeout {

class TranscriptTerminal final : public Terminal {
 public:
  explicit TranscriptTerminal(TerminalOutput& output);

  int displayColumns() const override { return 0; }
  void clear() override;
  void put(int row, int column, std::uint8_t byte) override;
  void scrollTextArea() override {}
  void lineEnded(int row) override;
  void flush() override;
  void release() override { flush(); }

 private:
  TerminalOutput& output_;
  // The current row holds characters.
  bool rowOpen_ = false;
  std::string pending_;
};

}  // namespace closeout
