// The host file system as the file layer sees it: whole files by host path, read
// and written at byte offsets. The POSIX implementation is the default; tests put
// an in-memory or a fault-injecting one in its place.
//
// Every failure is raised as a RunError whose number errorNumberForHostFailure
// gives; a missing file is not a failure where the contract says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace closeout {

enum class HostOperation { Lookup, Read, Write, Create, Delete, Close };

// Maps a host failure (an errno value) during an operation to the legacy error
// number: no space 61 on a write and 67 on a creation, a refused write, creation
// or deletion 70, a drive that is not ready 71, anything else 72.
std::uint8_t errorNumberForHostFailure(HostOperation operation, int errorCode);

class HostFile {
 public:
  virtual ~HostFile() = default;

  // Reads up to into.size() bytes at offset; returns how many there were, fewer
  // only at the end of the file.
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
  // Writes every byte or fails. A write that fails for lack of space marks the file
  // disk-full before it raises 61.
  virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t length() = 0;
  // Closes with the host and reports its failure; the destructor closes silently.
  virtual void close() = 0;

  // True once a write has failed for lack of space: the slot holding the file is
  // then free, and nothing more is written to it.
  bool diskFull() const { return diskFull_; }

 protected:
  void markDiskFull() { diskFull_ = true; }

 private:
  bool diskFull_ = false;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  virtual bool isDirectory(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // The existing file opened for reading and writing (read-only where the host
  // refuses writing), or nullptr when there is no such file.
  virtual std::unique_ptr<HostFile> open(const std::string& path) = 0;
  // A new empty file in place of any file of that name.
  virtual std::unique_ptr<HostFile> create(const std::string& path) = 0;
  // Deletes the file; false when it was missing or the host refused to delete it.
  // Raises only for a drive that is not ready or fails.
  virtual bool remove(const std::string& path) = 0;
};

// The real host: POSIX calls on the paths as given.
std::unique_ptr<HostFileSystem> makePosixFileSystem();

}  // namespace closeout
