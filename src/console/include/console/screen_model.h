// The Console's own picture of the screen: 25 rows of W cells and the cursor.
//
// Rows and columns count from 1. Rows 1 to 24 are the text area, the only rows
// that printing writes and scrolls; row 25, the status row, stays blank. The
// cursor is always in the text area and never past column W: a character in
// column W moves it to the next row at once, which the Console does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace closeout {

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kTextRows = 24;
  static constexpr int kMaxWidth = 80;
  static constexpr int kNarrowWidth = 40;

  // A blank screen of the given width (40 or 80) with the cursor at row 1, column 1.
  explicit ScreenModel(int width);

  int width() const { return width_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  // The print column c: the cursor column counted from 0.
  int printColumn() const { return cursorColumn_ - 1; }

  std::uint8_t cell(int row, int column) const { return cells_[index(row)][index(column)]; }
  // The W cells of a row, blanks included.
  std::string_view row(int row) const {
    return {reinterpret_cast<const char*>(cells_[index(row)].data()),
            static_cast<std::size_t>(width_)};
  }

  // Every cell blank, the cursor at row 1, column 1.
  void clear();
  // Places the byte at the cursor and moves the cursor one column right. Returns
  // true when that was column W: the caller then ends the line.
  bool put(std::uint8_t byte);
  // The cursor to column 1 of the next row; on row 24 rows 1 to 24 move up by one
  // instead, row 24 becomes blank and the cursor stays on row 24. Returns true when
  // the text area scrolled.
  bool endLine();

 private:
  using Row = std::array<std::uint8_t, kMaxWidth>;

  // The array index of a row or column number, which counts from 1.
  static std::size_t index(int numberFrom1) { return static_cast<std::size_t>(numberFrom1 - 1); }

  int width_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::array<Row, kRows> cells_;
};

}  // namespace closeout
