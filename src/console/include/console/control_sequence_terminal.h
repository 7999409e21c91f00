// A display driven by VT100-family control sequences (see terminal.h).
#pragma once

#include <string>

#include "console/terminal.h"

namespace closeout {

class ControlSequenceTerminal final : public Terminal {
 public:
  // columns: the display's width when the program starts.
  ControlSequenceTerminal(TerminalOutput& output, int columns);

  int displayColumns() const override { return columns_; }
  void clear() override;
  void put(int row, int column, std::uint8_t byte) override;
  void scrollTextArea() override;
  void lineEnded(int row) override;
  void flush() override;
  void release() override;

 private:
  // Sets the scroll region of rows 1 to 24 unless it is set; that homes the cursor.
  void claim();
  // Positions the display's cursor unless it is known to stand there.
  void moveTo(int row, int column);
  void appendPosition(int row, int column);
  void appendNumber(int value);

  TerminalOutput& output_;
  int columns_;
  bool claimed_ = false;
  // Where the display's cursor stands (0: not known) and where it has to be when
  // the next flush is done.
  int actualRow_ = 0;
  int actualColumn_ = 0;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::string pending_;
};

}  // namespace closeout
