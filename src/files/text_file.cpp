/*
 * Reads and writes text through one 128-byte buffer, with nextBlock_ as the number of the next
 * block to move. Input refills the buffer through nextByte, and readLine builds items from those
 * bytes. Output collects bytes in writeByte and hands over a full block only when another byte
 * arrives, so release must be called to write the rest and the end-of-file byte.
 */
#include "files/text_file.h"

#include <algorithm>

#include "files/run_error.h"

namespace closeout {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kBlank = 0x20;

OpenMode heldMode(OpenMode mode) { return mode == OpenMode::Append ? OpenMode::Output : mode; }

}  // namespace

TextFile::TextFile(OpenMode mode, DiskFileName name, std::unique_ptr<HostFile> host,
                   WriteCount& writes)
    : OpenFile(heldMode(mode), name, std::move(host), writes) {
  if (mode == OpenMode::Input) {
    readBlock();
  } else if (mode == OpenMode::Append) {
    std::uint64_t length = take(this->host().length());
    // An empty file starts at block 0 with an empty buffer, as Output does.
    if (length == 0) return;
    // Continue at the end-of-file byte of the last block, or after that block.
    std::uint32_t lastBlock = static_cast<std::uint32_t>((length - 1) / kBlockSize);
    // With 300 bytes, lastBlock is 299 / 128 = 2, read from offset 256, and 44 bytes arrive. An
    // end-of-file byte at index 40 sets count_ to 40, so the next byte written replaces it;
    // without one, writing starts at block 3.
    std::size_t got = this->hostRead(std::uint64_t{lastBlock} * kBlockSize, buffer_);
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got), buffer_.end(), 0);
    auto endOfFile = std::find(buffer_.begin(), buffer_.end(), kEndOfFile);
    if (endOfFile != buffer_.end()) {
      count_ = static_cast<std::size_t>(endOfFile - buffer_.begin());
      nextBlock_ = lastBlock;
    } else {
      count_ = 0;
      nextBlock_ = lastBlock + 1;
    }
  }
}

void TextFile::readBlock() {
  std::size_t got = hostRead(std::uint64_t{nextBlock_} * kBlockSize, buffer_);
  ++nextBlock_;
  position_ = 0;
  if (got == 0) {
    count_ = 0;
    return;
  }
  // A short last block is padded to full size with zero bytes, which readLine drops.
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got), buffer_.end(), 0);
  count_ = kBlockSize;
}

bool TextFile::nextByte(std::uint8_t& byte) {
  // The byte given back comes before the end check, so it is still delivered once atEnd_ is set.
  if (hasGivenBack_) {
    hasGivenBack_ = false;
    byte = givenBack_;
    return true;
  }
  if (atEnd_) return false;
  if (position_ == count_) {
    if (count_ != 0) readBlock();
    if (count_ == 0) {
      atEnd_ = true;
      return false;
    }
  }
  byte = buffer_[position_++];
  if (byte == kEndOfFile) {
    atEnd_ = true;
    return false;
  }
  return true;
}

void TextFile::giveBack(std::uint8_t byte) {
  hasGivenBack_ = true;
  givenBack_ = byte;
}

// The bytes A, LF, CR, B, CR, LF make one item: A, LF, CR, B. The first CR follows a line feed and
// is kept as text; the second ends the item.
std::string TextFile::readLine() {
  std::uint8_t byte;
  if (!nextByte(byte)) throw RunError(error::kInputPastEnd);
  std::string item;
  // Bytes taken from the file for the item, the zero bytes it drops included: a
  // file of nothing but zero bytes (a device, a huge sparse file) still ends it.
  std::size_t taken = 1;
  auto full = [&] { return taken == kMaxLineItem; };
  auto takeNext = [&](std::uint8_t& next) {
    if (!nextByte(next)) return false;
    ++taken;
    return true;
  };
  while (true) {
    if (byte == kCarriageReturn) {
      std::uint8_t after;
      // This LF is not counted in taken. After 255 text bytes, however, the item is already full
      // and the CR stays for the next call, which returns an empty item.
      if (nextByte(after) && after != kLineFeed) giveBack(after);
      return item;
    }
    if (byte == kLineFeed) {
      // After line feeds a carriage return is text, not the end of the line.
      item += static_cast<char>(byte);
      if (full()) return item;
      while (true) {
        if (!takeNext(byte)) return item;
        if (byte != kLineFeed && byte != kCarriageReturn) break;
        item += static_cast<char>(byte);
        if (full()) return item;
        if (byte == kCarriageReturn) {
          if (!takeNext(byte)) return item;
          break;
        }
      }
      continue;
    }
    if (byte != 0x00) item += static_cast<char>(byte);
    if (full()) return item;
    if (!takeNext(byte)) return item;
  }
}

void TextFile::writeBlock() {
  hostWrite(std::uint64_t{nextBlock_} * kBlockSize, buffer_);
  ++nextBlock_;
  count_ = 0;
}

void TextFile::writeByte(std::uint8_t byte) {
  // If this write raises, count_ and nextBlock_ are unchanged and the new byte is not stored.
  if (count_ == kBlockSize) writeBlock();
  buffer_[count_++] = byte;
  if (byte == kCarriageReturn) {
    column_ = 0;
  } else if (byte >= kBlank) {
    ++column_;
  }
}

HostStatus TextFile::release() {
  if (mode() == OpenMode::Output) {
    HostStatus written;
    // A full buffer has no room for the end-of-file byte, which then opens a block of its own.
    if (count_ == kBlockSize) {
      written = writeBlocks(std::uint64_t{nextBlock_} * kBlockSize, buffer_);
      ++nextBlock_;
      count_ = 0;
    }
    if (written.ok()) {
      buffer_[count_++] = kEndOfFile;
      // Bytes behind the end-of-file byte are whatever the buffer held; nextByte stops before
      // them.
      written = writeBlocks(std::uint64_t{nextBlock_} * kBlockSize, buffer_);
    }
    HostStatus closed = OpenFile::release();
    return written.ok() ? closed : written;
  }
  return OpenFile::release();
}

}  // namespace closeout
