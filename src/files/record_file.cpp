#include "files/record_file.h"

#include <algorithm>
#include <cstring>

#include "files/run_error.h"

namespace closeout {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint64_t kBlock = OpenFile::kBlockSize;

}  // namespace

void FieldView::storeLeft(std::span<const std::uint8_t> bytes) {
  std::size_t copied = std::min<std::size_t>(bytes.size(), width_);
  std::copy_n(bytes.begin(), copied, start_);
  std::fill(start_ + copied, start_ + width_, kBlank);
}

void FieldView::storeLeft(std::string_view text) {
  storeLeft(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

MbfDouble numberOf(const FieldView& field) {
  if (field.width() < 8) throw RunError(error::kIllegalFunctionCall);
  return MbfDouble::fromField(field.bytes().first<8>());
}

std::int16_t int16Of(const FieldView& field) {
  if (field.width() < 2) throw RunError(error::kIllegalFunctionCall);
  return int16FromField(field.bytes().first<2>());
}

RecordFile::RecordFile(DiskFileName name, std::unique_ptr<HostFile> host,
                       std::uint16_t recordLength, WriteCount& writes)
    : OpenFile(OpenMode::Random, name, std::move(host), writes),
      buffer_(recordLength, 0),
      blocks_((recordLength / kBlock + 2) * kBlock, 0) {}

void RecordFile::mapFields(std::span<const std::int16_t> widths, std::span<FieldView> views) {
  std::size_t offset = 0;
  std::size_t room = buffer_.size();
  const std::size_t fields = std::min(widths.size(), views.size());
  for (std::size_t i = 0; i < fields; ++i) {
    std::int16_t width = widths[i];
    if (width < 0) throw RunError(error::kIllegalFunctionCall);
    if (static_cast<std::size_t>(width) > room) throw RunError(error::kFieldOverflow);
    views[i] = FieldView(buffer_.data() + offset, static_cast<std::uint16_t>(width));
    offset += static_cast<std::size_t>(width);
    room -= static_cast<std::size_t>(width);
  }
}

std::uint64_t RecordFile::recordOffset(std::int16_t r) const {
  if (r == 0) throw RunError(error::kBadRecordNumber);
  if (r < 0) throw RunError(error::kIllegalFunctionCall);
  std::uint64_t offset = static_cast<std::uint64_t>(r - 1) * buffer_.size();
  if (buffer_.size() != kBlock && offset >= kAddressLimit) {
    throw RunError(error::kIllegalFunctionCall);
  }
  return offset;
}

// The blocks a record touches, [first, first + count), read afresh with bytes
// beyond the end of the file as zero bytes.
std::span<std::uint8_t> RecordFile::readBlocks(std::uint64_t firstBlock, std::uint64_t count) {
  std::span<std::uint8_t> span(blocks_.data(), count * kBlock);
  std::size_t got = hostRead(firstBlock * kBlock, span);
  std::fill(span.begin() + static_cast<std::ptrdiff_t>(got), span.end(), 0);
  return span;
}

bool RecordFile::holdsBlocks(std::uint64_t firstBlock, std::uint64_t count) const {
  return keptCount_ == count && keptFirst_ == firstBlock && keptAtWrite_ == writes().value();
}

void RecordFile::readRecord(std::int16_t r) {
  std::uint64_t offset = recordOffset(r);
  std::uint64_t firstBlock = offset / kBlock;
  std::uint64_t lastBlock = (offset + buffer_.size() - 1) / kBlock;
  std::uint64_t count = lastBlock - firstBlock + 1;
  keptCount_ = 0;
  std::span<std::uint8_t> blocks = readBlocks(firstBlock, count);
  keptFirst_ = firstBlock;
  keptCount_ = count;
  keptAtWrite_ = writes().value();
  std::memcpy(buffer_.data(), blocks.data() + (offset - firstBlock * kBlock), buffer_.size());
}

void RecordFile::writeRecord(std::int16_t r) {
  std::uint64_t offset = recordOffset(r);
  std::uint64_t end = offset + buffer_.size();
  std::uint64_t firstBlock = offset / kBlock;
  std::uint64_t lastBlock = (end - 1) / kBlock;
  std::uint64_t count = lastBlock - firstBlock + 1;
  // Neighbouring records in a partly covered block keep their bytes.
  bool partlyCovered = offset % kBlock != 0 || end % kBlock != 0;
  std::span<std::uint8_t> blocks = partlyCovered && !holdsBlocks(firstBlock, count)
                                       ? readBlocks(firstBlock, count)
                                       : std::span<std::uint8_t>(blocks_.data(), count * kBlock);
  // From here blocks_ holds the record, not what the last read brought in.
  keptCount_ = 0;
  std::memcpy(blocks.data() + (offset - firstBlock * kBlock), buffer_.data(), buffer_.size());
  // All the blocks at once: the host fills whole pages, which hold whole blocks,
  // so a disk that fills midway keeps the blocks before the first one that found
  // no room, as block by block writes would.
  hostWrite(firstBlock * kBlock, blocks);
  unstarted_ += buffer_.size();
  if (unstarted_ >= kWriteBackBytes) {
    host().startWriteBack();
    unstarted_ = 0;
  }
}

}  // namespace closeout
