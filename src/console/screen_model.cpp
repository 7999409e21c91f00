/*
 * Keeps the picture as a grid of bytes with a cursor counted from 1; put only reports that the row
 * is full, and leaves the wrap to a call of endLine.
 */
#include "console/screen_model.h"

#include <algorithm>

namespace closeout {

namespace {
constexpr std::uint8_t kBlank = 0x20;
}  // namespace

ScreenModel::ScreenModel(int width) : width_(width) { clear(); }

void ScreenModel::clear() {
  for (Row& row : cells_) row.fill(kBlank);
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

bool ScreenModel::put(std::uint8_t byte) {
  cells_[index(cursorRow_)][index(cursorColumn_)] = byte;
  ++cursorColumn_;
  return cursorColumn_ > width_;
}

bool ScreenModel::endLine() {
  cursorColumn_ = 1;
  if (cursorRow_ < kTextRows) {
    ++cursorRow_;
    return false;
  }
  // The cursor stays on row kTextRows, and rows below it are not moved.
  std::move(cells_.begin() + 1, cells_.begin() + kTextRows, cells_.begin());
  cells_[kTextRows - 1].fill(kBlank);
  return true;
}

}  // namespace closeout
