// A terminal for whole runs inside the test process: standard output as a
// terminal of the given width whose control sequences (the few the terminal
// layer sends: cursor position, erase, scroll region, default colours, line
// feed) are drawn into 25 rows of cells, as a VT100 would.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal_device.h"

namespace closeout::testing {

class ScreenDevice final : public TerminalDevice {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCells = 80;

  explicit ScreenDevice(int columns) : columns_(columns) { erase(); }

  bool isTerminal() override { return true; }
  int columns() override { return columns_; }
  void write(std::string_view bytes) override;

  // The rows with trailing blanks dropped, empty rows at the bottom dropped.
  std::vector<std::string> rows() const;
  int cursorRow() const { return row_; }
  // The scroll region is set (the terminal has not been released).
  bool regionSet() const { return regionSet_; }
  int writes() const { return writes_; }

 private:
  void erase();
  void control(std::string_view parameters, char final);
  void lineFeed();

  int columns_;
  std::array<std::array<char, kCells>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int regionTop_ = 1;
  int regionBottom_ = kRows;
  bool regionSet_ = false;
  int writes_ = 0;
  std::string partial_;  // an escape sequence split between two writes
};

}  // namespace closeout::testing
