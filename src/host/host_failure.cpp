// The kinds of the host's errno values, and the host's text for them.
#include "host/host_failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace closeout {
namespace {

HostFailureKind kindOf(int errorCode) {
  switch (errorCode) {
    case ENOENT:
      return HostFailureKind::NotFound;
    case EEXIST:
      return HostFailureKind::Exists;
    case ENOSPC:
    case EDQUOT:
      return HostFailureKind::NoSpace;
    case EFBIG:
      return HostFailureKind::FileTooLarge;
    case EROFS:
      return HostFailureKind::ReadOnlyMedium;
    case ENOMEDIUM:
    case ENXIO:
    case ETIMEDOUT:
    case ENOTCONN:
      return HostFailureKind::NotReady;
    case EACCES:
    case EPERM:
    case ETXTBSY:  // a file that may not be written while it runs as a program
      return HostFailureKind::Permission;
    case EBUSY:
      return HostFailureKind::Busy;
    case EMFILE:
    case ENFILE:
      return HostFailureKind::TooManyOpen;
    case ENOTDIR:
      return HostFailureKind::NotDirectory;
    case EISDIR:
      return HostFailureKind::IsDirectory;
    case ENAMETOOLONG:
      return HostFailureKind::NameTooLong;
    case ELOOP:
      return HostFailureKind::Loop;
    default:
      return HostFailureKind::Other;
  }
}

int errorCodeOf(HostFailureKind kind) {
  switch (kind) {
    case HostFailureKind::NotFound:
      return ENOENT;
    case HostFailureKind::Exists:
      return EEXIST;
    case HostFailureKind::NoSpace:
      return ENOSPC;
    case HostFailureKind::FileTooLarge:
      return EFBIG;
    case HostFailureKind::ReadOnlyMedium:
      return EROFS;
    case HostFailureKind::NotReady:
      return ENOMEDIUM;
    case HostFailureKind::Permission:
      return EACCES;
    case HostFailureKind::Busy:
      return EBUSY;
    case HostFailureKind::TooManyOpen:
      return EMFILE;
    case HostFailureKind::NotDirectory:
      return ENOTDIR;
    case HostFailureKind::IsDirectory:
      return EISDIR;
    case HostFailureKind::NameTooLong:
      return ENAMETOOLONG;
    case HostFailureKind::Loop:
      return ELOOP;
    case HostFailureKind::Other:
      break;
  }
  return EIO;
}

}  // namespace

const char* hostOperationName(HostOperation operation) {
  switch (operation) {
    case HostOperation::Lookup:
      return "look up";
    case HostOperation::Open:
      return "open";
    case HostOperation::Create:
      return "create";
    case HostOperation::Read:
      return "read";
    case HostOperation::Write:
      return "write";
    case HostOperation::Length:
      return "length";
    case HostOperation::Flush:
      return "flush";
    case HostOperation::Close:
      return "close";
    case HostOperation::Delete:
      return "delete";
    case HostOperation::Rename:
      return "rename";
    case HostOperation::Start:
      return "start";
  }
  return "use";
}

HostFailure::HostFailure(HostOperation failed, int value, std::string on)
    : operation(failed), kind(kindOf(value)), errorCode(value), path(std::move(on)) {}

HostFailure::HostFailure(HostOperation failed, HostFailureKind of, std::string on)
    : operation(failed), kind(of), errorCode(errorCodeOf(of)), path(std::move(on)) {}

std::string HostFailure::text() const { return std::strerror(errorCode); }

}  // namespace closeout
