#include "console/console.h"

#include "console/terminal.h"

namespace closeout {

namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

int chooseWidth(const Terminal& terminal) {
  return terminal.displayColumns() == ScreenModel::kNarrowWidth ? ScreenModel::kNarrowWidth
                                                                : ScreenModel::kMaxWidth;
}

}  // namespace

Console::Console(Terminal& terminal) : terminal_(terminal), screen_(chooseWidth(terminal)) {
  clearScreen();
  beginScreenPrint();
}

void Console::beginScreenPrint() { target_ = nullptr; }

void Console::beginTargetPrint(PrintTarget& target) { target_ = &target; }

void Console::printText(std::string_view text, ItemSeparator separator) {
  printItem(text, 0, separator);
}

void Console::printNumber(MbfDouble value, NumberKind kind, ItemSeparator separator) {
  const NumberText text = numberText(value, kind);
  printItem(text.view(), 1, separator);
}

void Console::endLine() {
  endTargetLine();
  terminal_.present();
}

void Console::clearScreen() {
  screen_.clear();
  terminal_.clear();
  terminal_.present();
}

void Console::screenWrite(std::string_view text) {
  for (char byte : text) writeScreen(static_cast<std::uint8_t>(byte));
  terminal_.present();
}

void Console::screenNewLine() {
  endScreenLine();
  terminal_.present();
}

void Console::flushScreen() { terminal_.flush(); }

void Console::releaseTerminal() { terminal_.release(); }

void Console::printItem(std::string_view text, int trailingBlanks, ItemSeparator separator) {
  if (target_ == nullptr) {
    // The fit rule: an item that does not fit into the rest of the line starts the
    // next one, unless the line is still empty. An item of exactly the rest stays.
    const int c = screen_.printColumn();
    const auto length = text.size() + static_cast<std::size_t>(trailingBlanks);
    if (c > 0 && length > static_cast<std::size_t>(screen_.width() - c)) endScreenLine();
  }
  for (char byte : text) writeTarget(static_cast<std::uint8_t>(byte));
  for (int i = 0; i < trailingBlanks; ++i) writeTarget(kBlank);
  applySeparator(separator);
  terminal_.present();
}

void Console::applySeparator(ItemSeparator separator) {
  if (separator == ItemSeparator::None) return;
  if (separator == ItemSeparator::NewLine) {
    endTargetLine();
    return;
  }
  // The zone separator.
  const int c = targetColumn();
  const int blanks = kZoneWidth - c % kZoneWidth;
  // On the screen the next zone must still have a whole zone's width left; a line
  // still empty has room for two zones on a screen of 40 or 80 columns.
  if (target_ == nullptr && c + blanks + kZoneWidth > screen_.width()) {
    endScreenLine();
    return;
  }
  for (int i = 0; i < blanks; ++i) writeTarget(kBlank);
}

void Console::writeTarget(std::uint8_t byte) {
  if (target_ == nullptr) {
    writeScreen(byte);
  } else {
    target_->put(byte);
  }
}

int Console::targetColumn() {
  return target_ == nullptr ? screen_.printColumn() : target_->column();
}

void Console::endTargetLine() {
  if (target_ == nullptr) {
    endScreenLine();
  } else {
    target_->put(kCarriageReturn);
    target_->put(kLineFeed);
  }
}

void Console::writeScreen(std::uint8_t byte) {
  if (byte == kCarriageReturn || byte == kLineFeed) {
    endScreenLine();
    return;
  }
  // Other control bytes are not printed by the run; they leave the screen as it is.
  if (byte < kBlank) return;
  terminal_.put(screen_.cursorRow(), screen_.cursorColumn(), byte);
  if (screen_.put(byte)) endScreenLine();
}

void Console::endScreenLine() {
  if (screen_.endLine()) terminal_.scrollTextArea();
  terminal_.lineEnded(screen_.cursorRow());
}

}  // namespace closeout
