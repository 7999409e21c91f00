// Sequential text files: lines read from the front, bytes written from the front,
// CR LF line ends, the end-of-file byte 0x1A and whole 128-byte blocks on disk.
//
// Part of the run: a failure of the host in any call here is raised as the run's
// RunError (files/run_error.h) with the error number files/host_errors.h gives
// it, for the error trap alone to catch; nothing returns a failure.
#pragma once

#include <cstdint>
#include <string>

#include "files/open_file.h"

namespace closeout {

class TextFile : public OpenFile {
 public:
  static constexpr std::uint8_t kEndOfFile = 0x1A;
  static constexpr std::size_t kMaxLineItem = 255;

  // Input reads block 0 at once; Output starts empty; Append continues after the
  // last text byte and is held as Output.
  TextFile(OpenMode mode, DiskFileName name, std::unique_ptr<HostFile> host, WriteCount& writes);

  // One line item of up to 255 bytes; error 62 when nothing is left to read.
  // The item ends once it has taken 255 bytes of the file, the zero bytes it
  // drops included (and the LF after a CR that ends it), whatever follows.
  std::string readLine();

  // Appends one byte; a full buffer goes to disk as the next block first.
  void writeByte(std::uint8_t byte);
  // Bytes of 0x20 and above since the last CR, modulo 256.
  std::uint8_t column() const { return column_; }

  // Output: the end-of-file byte and the whole last block, then the host close.
  HostStatus release() override;

 private:
  bool nextByte(std::uint8_t& byte);
  void giveBack(std::uint8_t byte);
  void readBlock();
  void writeBlock();

  Block buffer_{};
  std::size_t count_ = 0;
  std::size_t position_ = 0;
  bool atEnd_ = false;
  bool hasGivenBack_ = false;
  std::uint8_t givenBack_ = 0;
  std::uint32_t nextBlock_ = 0;
  std::uint8_t column_ = 0;
};

}  // namespace closeout
