/*
 * A drawing call that is carried out changes the cells or the cursor, adds to the log and sets
 * unflushed_, which flush() or release() resets. Rows and columns count from 1 in the calls and
 * from 0 in the array. expectSamePicture() reads both pictures through trimRight(), so blanks at a
 * row's end make no difference.
 */
#include "support/terminal_memory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace closeout::testing {

namespace {
std::string trimRight(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}
}  // namespace

void MemoryTerminal::blank() {
  for (auto& row : cells_) row.fill(' ');
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void MemoryTerminal::clear() {
  blank();
  unflushed_ = true;
  log_ += "<clear>";
}

void MemoryTerminal::put(int row, int column, std::uint8_t byte) {
  // Row 25 is refused too, since drawing belongs to the text area; nothing is stored, logged or
  // moved.
  if (row < 1 || row > ScreenModel::kTextRows || column < 1 || column > kColumns) {
    ADD_FAILURE() << "put outside the text area at row " << row << ", column " << column;
    return;
  }
  if (byte < 0x20) ADD_FAILURE() << "control byte " << int{byte} << " put as a character";
  cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
      static_cast<char>(byte);
  cursorRow_ = row;
  // A put in the last column leaves the cursor at kColumns + 1, off the row, until the next call
  // moves it.
  cursorColumn_ = column + 1;
  unflushed_ = true;
  log_ += static_cast<char>(byte);
}

void MemoryTerminal::scrollTextArea() {
  // Rows 2 to kTextRows move up by one and row 1 is lost. The row below the text area and the
  // cursor stay as they are.
  std::move(cells_.begin() + 1, cells_.begin() + ScreenModel::kTextRows, cells_.begin());
  cells_[ScreenModel::kTextRows - 1].fill(' ');
  unflushed_ = true;
  log_ += "<scroll>";
}

void MemoryTerminal::lineEnded(int row) {
  if (row < 1 || row > ScreenModel::kTextRows) ADD_FAILURE() << "line ended on row " << row;
  cursorRow_ = row;
  cursorColumn_ = 1;
  unflushed_ = true;
  log_ += '\n';
}

void MemoryTerminal::flush() { unflushed_ = false; }

void MemoryTerminal::release() {
  flush();
  ++releases_;
}

std::string MemoryTerminal::row(int row) const {
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  return trimRight(std::string_view(cells.data(), cells.size()));
}

std::string trimmedRow(const ScreenModel& screen, int row) { return trimRight(screen.row(row)); }

void expectSamePicture(const ScreenModel& screen, const MemoryTerminal& terminal) {
  EXPECT_FALSE(terminal.unflushed()) << "drawn but not flushed";
  // Goes past the text area to the last row, so stray drawing there shows as well.
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    EXPECT_EQ(trimmedRow(screen, row), terminal.row(row)) << "row " << row;
  }
  EXPECT_EQ(screen.cursorRow(), terminal.cursorRow());
  EXPECT_EQ(screen.cursorColumn(), terminal.cursorColumn());
}

}  // namespace closeout::testing
