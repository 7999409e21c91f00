// The screen writer of the run: items along a line in 14-column print zones, the
// fit rule, the wrap after the last column and the scroll of rows 1 to 24. It also
// prints into another print target (a text file slot), where lines are unlimited
// and end with CR LF.
//
// The Console keeps its own picture of the screen (ScreenModel) and does every
// layout decision itself; the Terminal only shows the picture. Each operation
// that changes the screen presents it to the Terminal when it returns, which
// shows it within a frame (terminal.h); flushScreen() has it shown at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen_model.h"
#include "numbers/mbf_double.h"
#include "numbers/number_text.h"

namespace closeout {

class Terminal;

enum class ItemSeparator { Zone, None, NewLine };

// What the Console prints into when it does not print on the screen.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  // Printable bytes since the last carriage return, as the target counts them.
  virtual int column() = 0;
  virtual void put(std::uint8_t byte) = 0;
};

class Console {
 public:
  static constexpr int kZoneWidth = 14;

  // Chooses the width (40 when the terminal is exactly 40 columns wide, else 80),
  // clears the screen and selects it.
  explicit Console(Terminal& terminal);

  void beginScreenPrint();
  // Prints into the target until beginScreenPrint; the target stays the caller's.
  void beginTargetPrint(PrintTarget& target);
  void printText(std::string_view text, ItemSeparator separator);
  // The number text and one blank, fitted as one item.
  void printNumber(MbfDouble value, NumberKind kind, ItemSeparator separator);
  void endLine();
  void clearScreen();
  // Bytes at the cursor on the screen, whatever target is selected, without the fit rule.
  void screenWrite(std::string_view text);
  void screenNewLine();

  // Everything printed so far is on the display when this returns. The run calls
  // it before anything that can take a while or that another reader can see
  // first: reading from the terminal, a diagnostic on standard error or in a log,
  // flushing the books to stable storage.
  void flushScreen();
  // Hands the terminal back as the run ends, fails or hands over, everything
  // printed on the display: the screen keeps what it shows.
  void releaseTerminal();

  // The Console's picture of the screen, for checking what the operator sees.
  const ScreenModel& screen() const { return screen_; }

 private:
  // The item's bytes, then the trailing blank of a number; fitted as one item of
  // length text.size() + trailingBlanks.
  void printItem(std::string_view text, int trailingBlanks, ItemSeparator separator);
  void applySeparator(ItemSeparator separator);
  void writeTarget(std::uint8_t byte);
  int targetColumn();
  void endTargetLine();

  void writeScreen(std::uint8_t byte);
  void endScreenLine();

  Terminal& terminal_;
  ScreenModel screen_;
  PrintTarget* target_ = nullptr;  // nullptr: the screen
};

}  // namespace closeout
