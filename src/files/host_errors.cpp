#include <cerrno>

#include "files/host_file_system.h"
#include "files/run_error.h"

namespace closeout {

std::uint8_t errorNumberForHostFailure(HostOperation operation, int errorCode) {
  switch (errorCode) {
    case ENOSPC:
    case EDQUOT:
      if (operation == HostOperation::Write || operation == HostOperation::Close) {
        return error::kDiskFull;
      }
      if (operation == HostOperation::Create) return error::kTooManyFiles;
      return error::kDiskMediaError;
    case ENOENT:
      // The directory behind a drive went away between the lookup and the creation.
      return operation == HostOperation::Create ? error::kTooManyFiles : error::kDiskMediaError;
    case EROFS:
    case EACCES:
    case EPERM:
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

}  // namespace closeout
