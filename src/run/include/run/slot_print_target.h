// A text file slot as the Console's print target: every byte goes to the file
// open for output under the slot, looked up afresh each time.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "files/file_table.h"

namespace closeout {

class SlotPrintTarget final : public PrintTarget {
 public:
  // Error 52 when the slot is free, 54 when it is not open for output.
  SlotPrintTarget(FileTable& files, std::int16_t slot) : files_(files), slot_(slot) {
    files_.outputFile(slot_);
  }

  int column() override { return files_.outputFile(slot_).column(); }
  void put(std::uint8_t byte) override { files_.outputFile(slot_).writeByte(byte); }

 private:
  FileTable& files_;
  std::int16_t slot_;
};

}  // namespace closeout
