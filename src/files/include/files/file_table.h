// The open files of the run, keyed by file slot 1 to 127.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/disk_file_name.h"
#include "files/drive_map.h"
#include "files/open_file.h"
#include "files/record_file.h"
#include "files/text_file.h"
#include "host/host_file_system.h"

namespace closeout {

// The mode of a mode letter as the suite's programs write one: its first
// character, in either case, I, O, R or A; error 54 for an empty text or any
// other letter.
OpenMode openModeOfLetter(std::string_view modeText);

class FileTable {
 public:
  static constexpr std::int16_t kFirstSlot = 1;
  static constexpr std::int16_t kLastSlot = 127;
  static constexpr std::uint16_t kDefaultRecordLength = 128;

  FileTable(HostFileSystem& host, const DriveMap& drives) : host_(host), drives_(drives) {}
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens the named file under the slot. Checks in order: name 52, slot 52, slot
  // open 55, the same file open under another slot 55 (Output and Append only);
  // then a missing file is 53 for Input and created (67 when it cannot be) for
  // the others.
  //
  // Input: a text file read by lines from its first byte.
  void openInput(std::int16_t slot, std::string_view nameText) {
    open(OpenMode::Input, slot, nameText, 0);
  }
  // Output: a text file written from the start; an existing one is deleted first.
  void openOutput(std::int16_t slot, std::string_view nameText) {
    open(OpenMode::Output, slot, nameText, 0);
  }
  // Append: a text file continued after its last text byte, held as Output.
  void openAppend(std::int16_t slot, std::string_view nameText) {
    open(OpenMode::Append, slot, nameText, 0);
  }
  // Random: a record file of recordLength bytes a record (0: 128), opened unchanged.
  void openRandom(std::int16_t slot, std::string_view nameText, std::uint16_t recordLength) {
    open(OpenMode::Random, slot, nameText, recordLength);
  }
  // The same, with the mode as a value (openModeOfLetter); recordLength counts
  // in Random mode only.
  void open(OpenMode mode, std::int16_t slot, std::string_view nameText,
            std::uint16_t recordLength);
  // Frees the slot; an output text file is ended first. A free slot: nothing.
  void close(std::int16_t slot);
  // Frees every slot, closing each file; never raises: the first failure is
  // reported, and every file is closed all the same.
  HostStatus closeAll();
  // Name 64, missing file or drive 53, file open under a slot 55; a deletion the
  // host refuses on the file's own account (leavesFileInPlace: a protected file,
  // a mount point, a directory) leaves the file in place and is returned, not
  // raised; every other failure is the run's error (a read-only medium 70, ...).
  std::optional<HostFailure> deleteFile(std::string_view nameText);

  // The file under the slot, or nullptr when the slot is free.
  OpenFile* find(std::int16_t slot);
  // The Random-mode file under the slot: errorWhenFree when the slot is free, 54
  // when it is open in another mode.
  RecordFile& recordFile(std::int16_t slot, std::uint8_t errorWhenFree);
  // Input: 52 when free, 62 when open for output.
  TextFile& inputFile(std::int16_t slot);
  // Output: 52 when free, 54 when open for input or random access.
  TextFile& outputFile(std::int16_t slot);

  // Same drive (0 taken as the current drive) and the same 11 name bytes.
  bool sameFile(const DiskFileName& a, const DiskFileName& b) const;

 private:
  std::unique_ptr<OpenFile>& entry(std::int16_t slot);
  // Whether any slot holds the file of that name, or the host file at path (two
  // names, such as two drives on one directory, can lead to one file).
  bool isOpen(const DiskFileName& name, const std::optional<std::string>& path);

  HostFileSystem& host_;
  const DriveMap& drives_;
  // Shared by every file of the table: see WriteCount.
  WriteCount writes_;
  std::array<std::unique_ptr<OpenFile>, kLastSlot + 1> slots_;
};

}  // namespace closeout
