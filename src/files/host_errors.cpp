#include "files/host_errors.h"

namespace closeout {

// A file that would grow beyond the process's file-size limit is full as a disk
// without space is.
bool isNoSpace(const HostFailure& failure) {
  return failure.kind == HostFailureKind::NoSpace || failure.kind == HostFailureKind::FileTooLarge;
}

std::uint8_t errorNumberForHostFailure(const HostFailure& failure) {
  const HostOperation operation = failure.operation;
  switch (failure.kind) {
    case HostFailureKind::NoSpace:
    case HostFailureKind::FileTooLarge:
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
      // Exists, Busy, NotDirectory, IsDirectory, NameTooLong, Loop, NotRegular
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

void checkRegularFile(const HostFile& file) {
  if (file.type() == FileType::Regular) return;
  raiseHostFailure(HostFailure{HostOperation::Open, file.type(), file.path()});
}

}  // namespace closeout
