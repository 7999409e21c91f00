// What a host failure means to the run: the legacy error number it is raised as,
// told by the failure's kind alone.
#pragma once

#include <cstdint>

#include "files/run_error.h"
#include "host/host_file_system.h"

namespace closeout {

// No space, or a file beyond the process's file-size limit: 61 on a write, a
// flush or a close, 67 on a creation; a file missing at its creation (its
// directory gone) 67; too many files open in the process or the system 67; a
// read-only medium or a refused write, creation or deletion 70; a drive that is
// not ready 71; a file refused for its type and anything else 72.
std::uint8_t errorNumberForHostFailure(const HostFailure& failure);

// Whether a failed write or flush found no space left (or the file-size limit):
// the file's slot is then given up.
bool isNoSpace(const HostFailure& failure);

// Whether a deletion the host refused leaves the file in place on the file's own
// account, so that the run passes over it: a protected file (permissions), a
// file the system holds (a mount point) or a directory. Every other refusal, a
// read-only medium included, is the run's error.
bool leavesFileInPlace(const HostFailure& refusal);

[[noreturn]] void raiseHostFailure(const HostFailure& failure);

// The run's text and record files are regular files: a file that is anything
// else (a FIFO, a device, a directory, a socket) is raised as a failure of its
// open that names what it is, error 72.
void checkRegularFile(const HostFile& file);

inline void check(const HostStatus& status) {
  if (!status.ok()) raiseHostFailure(status.failure());
}

template <class T>
T take(HostResult<T> result) {
  if (!result.ok()) raiseHostFailure(result.failure());
  return std::move(result.value());
}

}  // namespace closeout
