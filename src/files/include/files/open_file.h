// What every open file slot holds, whatever its mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "files/disk_file_name.h"
#include "files/host_errors.h"
#include "host/host_file_system.h"

namespace closeout {

enum class OpenMode { Input, Output, Random, Append };

// The block writes that the files of one file table have handed to the host, of
// every file and mode. Blocks kept from a record read are still what the disk
// holds as long as this count has not moved: a write through any slot may have
// changed them, since two slots, or two names, can lead to one file.
class WriteCount {
 public:
  std::uint64_t value() const { return value_; }
  void add() { ++value_; }

 private:
  std::uint64_t value_ = 0;
};

class OpenFile {
 public:
  static constexpr std::size_t kBlockSize = 128;
  using Block = std::array<std::uint8_t, kBlockSize>;

  OpenFile(OpenMode mode, DiskFileName name, std::unique_ptr<HostFile> host, WriteCount& writes)
      : mode_(mode), name_(name), host_(std::move(host)), writes_(writes) {}
  virtual ~OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Append is held as Output once open.
  OpenMode mode() const { return mode_; }
  const DiskFileName& name() const { return name_; }
  // True once a block write has found no space: the slot holding the file is then
  // free, and nothing more is written to it.
  bool diskFull() const { return diskFull_; }
  HostFile& host() { return *host_; }
  // True when the open found no file and created it empty.
  bool created() const { return created_; }
  void setCreated() { created_ = true; }

  // What was written so far is on stable storage when this returns. A failure is
  // raised as a block write of the same host error would be (61, 70, 71, 72),
  // but the file keeps its slot.
  void flush() { check(host_->flush()); }

  // Ends what the mode leaves pending, then closes with the host; the first
  // failure is reported, not raised, and the file is closed all the same.
  virtual HostStatus release() { return host_->close(); }
  // release(), its failure raised as the run's error.
  void close() { check(release()); }

 protected:
  // Host reads and writes, their failures raised as the run's errors.
  std::size_t hostRead(std::uint64_t offset, std::span<std::uint8_t> into);
  // The one way blocks go to the host, whatever the mode: counted before it is
  // made, since a write that fails may still have changed the file; one that
  // finds no space gives up the slot. The failure is returned, not raised.
  HostStatus writeBlocks(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // writeBlocks, its failure raised as the run's error.
  void hostWrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  const WriteCount& writes() const { return writes_; }

 private:
  OpenMode mode_;
  DiskFileName name_;
  std::unique_ptr<HostFile> host_;
  WriteCount& writes_;
  bool diskFull_ = false;
  bool created_ = false;
};

}  // namespace closeout
