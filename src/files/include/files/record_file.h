// Random-access files of fixed-length records, numbered from 1, with named fields
// laid over one record buffer.
//
// Part of the run: a failure of the host in any call here is raised as the run's
// RunError (files/run_error.h) with the error number files/host_errors.h gives
// it, for the error trap alone to catch; nothing returns a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "files/open_file.h"
#include "numbers/mbf_double.h"

namespace closeout {

// A window of a record buffer: it shows what the buffer holds now, and a store
// into it changes the buffer. Not a copy.
class FieldView {
 public:
  FieldView() = default;
  FieldView(std::uint8_t* start, std::uint16_t width) : start_(start), width_(width) {}

  std::uint16_t width() const { return width_; }
  std::span<const std::uint8_t> bytes() const { return {start_, width_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(start_), width_}; }

  // The first min(n, width) bytes, then blanks to the width.
  void storeLeft(std::span<const std::uint8_t> bytes);
  void storeLeft(std::string_view text);

 private:
  std::uint8_t* start_ = nullptr;
  std::uint16_t width_ = 0;
};

// The 8-byte number and the 16-bit integer at the start of a field: error 5 when
// the field is narrower.
MbfDouble numberOf(const FieldView& field);
std::int16_t int16Of(const FieldView& field);

// How many whole records of that length a file of that many bytes holds.
constexpr std::uint64_t wholeRecords(std::uint64_t fileLength, std::uint16_t recordLength) {
  return fileLength / recordLength;
}

class RecordFile : public OpenFile {
 public:
  static constexpr std::uint64_t kAddressLimit = 8'388'608;  // 65536 blocks
  // After this many record bytes written, the host starts writing them to stable
  // storage in the background, so that a flush of the file finds little left.
  static constexpr std::uint64_t kWriteBackBytes = std::uint64_t{256} * 1024;

  RecordFile(DiskFileName name, std::unique_ptr<HostFile> host, std::uint16_t recordLength,
             WriteCount& writes);

  std::uint16_t recordLength() const { return static_cast<std::uint16_t>(buffer_.size()); }

  // Binds views[i] to the next widths[i] bytes of the record, from byte 0: error 5
  // for a negative width, 50 past the record length. Views bound before a failing
  // width stay bound.
  void mapFields(std::span<const std::int16_t> widths, std::span<FieldView> views);
  // Reads record r afresh from the file (zero bytes beyond its end): error 63 for
  // r = 0, 5 for a negative r or one beyond the addressable blocks.
  void readRecord(std::int16_t r);
  // Writes the record buffer as record r: every block it touches goes to the host
  // in one positioned write before this returns; the file grows by zero-filled
  // whole blocks. The neighbours' bytes in partly covered blocks come from the
  // blocks the last record read of this file brought in when that read touched
  // the same blocks and no block of any file has been written since; otherwise
  // the blocks are read afresh.
  void writeRecord(std::int16_t r);

 private:
  std::uint64_t recordOffset(std::int16_t r) const;
  std::span<std::uint8_t> readBlocks(std::uint64_t firstBlock, std::uint64_t count);
  // Whether blocks_ holds [firstBlock, firstBlock + count) as the disk does.
  bool holdsBlocks(std::uint64_t firstBlock, std::uint64_t count) const;

  std::vector<std::uint8_t> buffer_;
  // Room for the blocks one record touches, so that no record read or write allocates.
  std::vector<std::uint8_t> blocks_;
  // The blocks the last record read brought into blocks_, and the table's write
  // count then; a count of 0 blocks: nothing kept.
  std::uint64_t keptFirst_ = 0;
  std::uint64_t keptCount_ = 0;
  std::uint64_t keptAtWrite_ = 0;
  // Record bytes written since the host last started writing back.
  std::uint64_t unstarted_ = 0;
};

}  // namespace closeout
