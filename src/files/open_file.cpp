/*
 * Moves bytes between an open file and its host file: hostRead and hostWrite raise a host failure
 * as a run error, while writeBlocks returns it, so a closing file can still finish its close.
 */
#include "files/open_file.h"

namespace closeout {

std::size_t OpenFile::hostRead(std::uint64_t offset, std::span<std::uint8_t> into) {
  return take(host_->readAt(offset, into));
}

HostStatus OpenFile::writeBlocks(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  writes_.add();
  HostStatus status = host_->writeAt(offset, bytes);
  if (!status.ok() && isNoSpace(status.failure())) diskFull_ = true;
  return status;
}

void OpenFile::hostWrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  HostStatus status = writeBlocks(offset, bytes);
  if (!status.ok()) raiseHostFailure(status.failure());
}

}  // namespace closeout
