// A terminal for whole runs inside the test process: standard output as a
// terminal of the given width that keeps what it is sent (host/memory_terminal_device.h)
// and draws it: its control sequences (the few the terminal
// layer sends: cursor position, erase, scroll region, default colours, line
// feed) are drawn into 25 rows of cells, as a VT100 would.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/memory_terminal_device.h"

namespace closeout::testing {

class ScreenDevice final : public MemoryTerminalDevice {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCells = 80;

  explicit ScreenDevice(int columns) : MemoryTerminalDevice(true, columns) { erase(); }

  void write(std::string_view bytes) override;

  // The rows with trailing blanks dropped, empty rows at the bottom dropped.
  std::vector<std::string> rows() const;
  int cursorRow() const { return row_; }
  // The scroll region is set (the terminal has not been released).
  bool regionSet() const { return regionSet_; }

 private:
  void erase();
  void control(std::string_view parameters, char final);
  void lineFeed();

  std::array<std::array<char, kCells>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int regionTop_ = 1;
  int regionBottom_ = kRows;
  bool regionSet_ = false;
  std::string partial_;  // an escape sequence split between two writes
};

}  // namespace closeout::testing
