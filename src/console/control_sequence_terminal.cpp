#include "console/control_sequence_terminal.h"

#include <charconv>
#include <iterator>

#include "console/screen_model.h"

namespace closeout {

namespace {

// Enough for every operation of the run; a longer one grows the buffer once.
constexpr std::size_t kInitialCapacity = 4096;

// Select the default colours, set the scroll region (rows 1 to 24), reset it,
// home the cursor, erase the whole display, index (line feed at the bottom margin
// scrolls the region).
constexpr std::string_view kDefaultColours = "\x1b[0m";
constexpr std::string_view kTextAreaRegion = "\x1b[1;24r";
constexpr std::string_view kFullRegion = "\x1b[r";
constexpr std::string_view kHomeAndErase = "\x1b[H\x1b[2J";
constexpr char kLineFeed = '\n';

std::uint8_t shown(std::uint8_t byte) { return byte < 0x7F ? byte : '?'; }

}  // namespace

ControlSequenceTerminal::ControlSequenceTerminal(TerminalOutput& output, int columns)
    : output_(output), columns_(columns) {
  pending_.reserve(kInitialCapacity);
}

void ControlSequenceTerminal::claim() {
  if (claimed_) return;
  pending_ += kTextAreaRegion;
  claimed_ = true;
  actualRow_ = 1;
  actualColumn_ = 1;
}

void ControlSequenceTerminal::clear() {
  pending_ += kDefaultColours;
  claim();
  pending_ += kHomeAndErase;
  actualRow_ = cursorRow_ = 1;
  actualColumn_ = cursorColumn_ = 1;
}

void ControlSequenceTerminal::put(int row, int column, std::uint8_t byte) {
  claim();
  moveTo(row, column);
  pending_ += static_cast<char>(shown(byte));
  // In the display's last column the cursor stays put with a wrap pending; the
  // Console has then already moved on to the next row, so the next moveTo
  // positions the cursor explicitly and the pending wrap never happens.
  actualColumn_ = cursorColumn_ = column + 1;
  cursorRow_ = row;
}

void ControlSequenceTerminal::scrollTextArea() {
  claim();
  moveTo(ScreenModel::kTextRows, 1);
  pending_ += kLineFeed;
}

void ControlSequenceTerminal::lineEnded(int row) {
  cursorRow_ = row;
  cursorColumn_ = 1;
}

void ControlSequenceTerminal::flush() {
  if (claimed_) moveTo(cursorRow_, cursorColumn_);
  if (pending_.empty()) return;
  output_.write(pending_);
  pending_.clear();
}

void ControlSequenceTerminal::release() {
  if (claimed_) {
    pending_ += kFullRegion;
    claimed_ = false;
    appendPosition(cursorRow_, cursorColumn_);
    actualRow_ = cursorRow_;
    actualColumn_ = cursorColumn_;
  }
  flush();
}

void ControlSequenceTerminal::moveTo(int row, int column) {
  if (actualRow_ == row && actualColumn_ == column) return;
  appendPosition(row, column);
  actualRow_ = row;
  actualColumn_ = column;
}

void ControlSequenceTerminal::appendPosition(int row, int column) {
  pending_ += "\x1b[";
  appendNumber(row);
  pending_ += ';';
  appendNumber(column);
  pending_ += 'H';
}

void ControlSequenceTerminal::appendNumber(int value) {
  char digits[12];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  pending_.append(std::begin(digits), result.ptr);
}

}  // namespace closeout
