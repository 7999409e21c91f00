#include "files/host_errors.h"

namespace closeout {

bool isNoSpace(const HostFailure& failure) { return failure.kind == HostFailureKind::NoSpace; }

std::uint8_t errorNumberForHostFailure(const HostFailure& failure) {
  const HostOperation operation = failure.operation;
  switch (failure.kind) {
    case HostFailureKind::NoSpace:
      if (operation == HostOperation::Write || operation == HostOperation::Flush ||
          operation == HostOperation::Close) {
        return error::kDiskFull;
      }
      if (operation == HostOperation::Create) return error::kTooManyFiles;
      return error::kDiskMediaError;
    case HostFailureKind::NotFound:
      // The directory behind a drive went away between the lookup and the creation.
      return operation == HostOperation::Create ? error::kTooManyFiles : error::kDiskMediaError;
    case HostFailureKind::TooManyOpen:
      return error::kTooManyFiles;
    case HostFailureKind::ReadOnlyMedium:
    case HostFailureKind::Permission:
      return error::kDiskWriteProtect;
    case HostFailureKind::NotReady:
      return error::kDiskNotReady;
    default:
      // Exists, FileTooLarge, Busy, NotDirectory, IsDirectory, NameTooLong, Loop
      // and Other: a failure of the disk medium as far as the run can tell.
      return error::kDiskMediaError;
  }
}

bool leavesFileInPlace(const HostFailure& refusal) {
  switch (refusal.kind) {
    case HostFailureKind::Permission:
    case HostFailureKind::Busy:
    case HostFailureKind::IsDirectory:
      return true;
    default:
      return false;
  }
}

void raiseHostFailure(const HostFailure& failure) {
  throw RunError(errorNumberForHostFailure(failure), failure);
}

}  // namespace closeout
