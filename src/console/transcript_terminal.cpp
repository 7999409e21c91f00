/*
 * Gathers printed bytes and line feeds in one string, whatever their screen position, and hands
 * them to the output on flush or release.
 */
#include "console/transcript_terminal.h"

namespace closeout {

namespace {
constexpr std::size_t kInitialCapacity = 4096;
constexpr char kLineFeed = '\n';
}  // namespace

TranscriptTerminal::TranscriptTerminal(TerminalOutput& output) : output_(output) {
  pending_.reserve(kInitialCapacity);
}

void TranscriptTerminal::clear() {
  if (rowOpen_) pending_ += kLineFeed;
  rowOpen_ = false;
}

// The byte is 0x20 or above (Terminal::put).
void TranscriptTerminal::put(int, int, std::uint8_t byte) {
  pending_ += static_cast<char>(byte < 0x7F ? byte : '?');
  rowOpen_ = true;
}

void TranscriptTerminal::lineEnded(int) {
  pending_ += kLineFeed;
  // With the row closed here, a clear that follows adds no second line feed.
  rowOpen_ = false;
}

void TranscriptTerminal::flush() {
  if (pending_.empty()) return;
  output_.write(pending_);
  pending_.clear();
}

}  // namespace closeout
