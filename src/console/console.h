// The screen writer of the run: items along a line in 14-column print zones, the
// fit rule, the wrap after the last column and the scroll of rows 1 to 24. It also
// prints into a text file slot, where lines are unlimited and end with CR LF.
//
// The Console keeps its own picture of the screen (ScreenModel) and does every
// layout decision itself; the Terminal only shows the picture. Each operation
// that changes the screen has it on the display when it returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/number_text.h"
#include "console/screen_model.h"
#include "files/file_table.h"
#include "files/mbf_double.h"

namespace closeout {

class Terminal;

enum class ItemSeparator { Zone, None, NewLine };

class Console {
 public:
  static constexpr int kZoneWidth = 14;

  // Chooses the width (40 when the terminal is exactly 40 columns wide, else 80),
  // clears the screen and selects it.
  Console(Terminal& terminal, FileTable& files);

  void beginScreenPrint();
  // Error 52 when the slot is free, 54 when it is not open for output; the target
  // is then unchanged.
  void beginFilePrint(std::int16_t slot);
  void printText(std::string_view text, ItemSeparator separator);
  // The number text and one blank, fitted as one item.
  void printNumber(MbfDouble value, NumberKind kind, ItemSeparator separator);
  void endLine();
  void clearScreen();
  // Bytes at the cursor on the screen, whatever target is selected, without the fit rule.
  void screenWrite(std::string_view text);
  void screenNewLine();

  // Hands the terminal back as the run ends or hands over: the screen keeps what
  // it shows.
  void releaseTerminal();

  // The Console's picture of the screen, for checking what the operator sees.
  const ScreenModel& screen() const { return screen_; }

 private:
  static constexpr std::int16_t kScreen = 0;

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
  FileTable& files_;
  ScreenModel screen_;
  std::int16_t target_ = kScreen;
};

}  // namespace closeout
