/*
 * Draws terminal output into a grid of character cells. write() moves the cursor and fills cells,
 * handing escape sequences to control() and line breaks to lineFeed(); rows() reads the result.
 * Rows and columns count from 1, the cells from 0.
 */
#include "support/screen_device.h"

#include <charconv>

namespace closeout::testing {
namespace {

constexpr char kEscape = '\x1b';

// Splits at semicolons: "2;5" gives 2 and 5, an empty text gives none, and a part without digits
// gives 0.
std::vector<int> numbersOf(std::string_view parameters) {
  std::vector<int> numbers;
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view part = parameters.substr(0, semicolon);
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    numbers.push_back(value);
    if (semicolon == std::string_view::npos) break;
    parameters.remove_prefix(semicolon + 1);
  }
  return numbers;
}

}  // namespace

void ScreenDevice::erase() {
  for (auto& row : cells_) row.fill(' ');
}

void ScreenDevice::write(std::string_view bytes) {
  MemoryTerminalDevice::write(bytes);
  // An unfinished sequence from the last write is put in front and scanned again from its escape.
  std::string text = partial_ + std::string(bytes);
  partial_.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEscape) {
      // Skips the escape and the bracket, then seeks the final byte: "\x1b[2;5H" gives the
      // parameters "2;5" and 'H'.
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      if (end >= text.size()) {
        partial_ = text.substr(i);
        return;
      }
      control(std::string_view(text).substr(i + 2, end - i - 2), text[end]);
      i = end;
    } else if (c == '\n') {
      lineFeed();
    } else if (c == '\r') {
      column_ = 1;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      if (column_ <= kCells)
        cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
      // The cursor stays in the last column instead of wrapping, so further text overwrites that
      // cell.
      if (column_ < columns()) ++column_;
    }
  }
}

void ScreenDevice::control(std::string_view parameters, char final) {
  const std::vector<int> numbers = numbersOf(parameters);
  switch (final) {
    case 'H':
      // A missing or zero coordinate means 1.
      row_ = !numbers.empty() && numbers[0] > 0 ? numbers[0] : 1;
      column_ = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      return;
    case 'J':
      if (!numbers.empty() && numbers[0] == 2) erase();
      return;
    case 'r':
      // Two numbers set the region; without them it is the whole screen again. Either way the
      // cursor goes home.
      regionSet_ = numbers.size() == 2;
      regionTop_ = regionSet_ ? numbers[0] : 1;
      regionBottom_ = regionSet_ ? numbers[1] : kRows;
      row_ = 1;
      column_ = 1;
      return;
    default:  // colours
      return;
  }
}

void ScreenDevice::lineFeed() {
  if (row_ != regionBottom_) {
    if (row_ < kRows) ++row_;
    return;
  }
  // On the region's bottom row the cursor stays and the rows move up; those outside the region
  // keep still.
  for (int r = regionTop_; r < regionBottom_; ++r) {
    cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
  }
  cells_[static_cast<std::size_t>(regionBottom_ - 1)].fill(' ');
}

std::vector<std::string> ScreenDevice::rows() const {
  std::vector<std::string> shown;
  for (const auto& cells : cells_) {
    std::string row(cells.begin(), cells.end());
    // For a blank row npos + 1 is 0, so everything is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    shown.push_back(row);
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

}  // namespace closeout::testing
