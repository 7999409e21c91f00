#include "files/host_errors.h"

#include <cerrno>

namespace closeout {

// A file that would grow beyond the process's file-size limit (EFBIG) is full as
// a disk without space is.
bool isNoSpace(const HostFailure& failure) {
  return failure.errorCode == ENOSPC || failure.errorCode == EDQUOT || failure.errorCode == EFBIG;
}

std::uint8_t errorNumberForHostFailure(const HostFailure& failure) {
  if (failure.notRegular != FileType::Regular) return error::kDiskMediaError;
  const HostOperation operation = failure.operation;
  switch (failure.errorCode) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (operation == HostOperation::Write || operation == HostOperation::Flush ||
          operation == HostOperation::Close) {
        return error::kDiskFull;
      }
      if (operation == HostOperation::Create) return error::kTooManyFiles;
      return error::kDiskMediaError;
    case ENOENT:
      // The directory behind a drive went away between the lookup and the creation.
      return operation == HostOperation::Create ? error::kTooManyFiles : error::kDiskMediaError;
    case EMFILE:
    case ENFILE:
      // The process or the system has too many files open.
      return error::kTooManyFiles;
    case EROFS:
    case EACCES:
    case EPERM:
    case ETXTBSY:  // a file that may not be written while it runs as a program
      return error::kDiskWriteProtect;
    case ENOMEDIUM:
    case ENXIO:
    case ETIMEDOUT:
    case ENOTCONN:
      return error::kDiskNotReady;
    default:
      return error::kDiskMediaError;
  }
}

void raiseHostFailure(const HostFailure& failure) {
  throw RunError(errorNumberForHostFailure(failure), failure);
}

}  // namespace closeout

namespace closeout {

void checkRegularFile(const HostFile& file) {
  if (file.type() == FileType::Regular) return;
  HostFailure refused{HostOperation::Open, 0, file.path()};
  refused.notRegular = file.type();
  raiseHostFailure(refused);
}

}  // namespace closeout
