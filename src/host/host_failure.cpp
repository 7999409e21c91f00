// The kinds of the host's errno values, and the host's text for them.
#include "host/host_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace closeout {
namespace {

struct KindOfValue {
  int errorCode;
  HostFailureKind kind;
};

// The errno values of each kind; a kind's first value is the one a failure made
// by kind takes. Every value not here is of the kind Other. A program file that
// is running (ETXTBSY) may not be written: a refusal on the file's own account.
constexpr KindOfValue kKinds[] = {
    {ENOENT, HostFailureKind::NotFound},
    {EEXIST, HostFailureKind::Exists},
    {ENOSPC, HostFailureKind::NoSpace},
    {EDQUOT, HostFailureKind::NoSpace},
    {EFBIG, HostFailureKind::FileTooLarge},
    {EROFS, HostFailureKind::ReadOnlyMedium},
    {ENOMEDIUM, HostFailureKind::NotReady},
    {ENXIO, HostFailureKind::NotReady},
    {ETIMEDOUT, HostFailureKind::NotReady},
    {ENOTCONN, HostFailureKind::NotReady},
    {EACCES, HostFailureKind::Permission},
    {EPERM, HostFailureKind::Permission},
    {ETXTBSY, HostFailureKind::Permission},
    {EBUSY, HostFailureKind::Busy},
    {EMFILE, HostFailureKind::TooManyOpen},
    {ENFILE, HostFailureKind::TooManyOpen},
    {ENOTDIR, HostFailureKind::NotDirectory},
    {EISDIR, HostFailureKind::IsDirectory},
    {ENAMETOOLONG, HostFailureKind::NameTooLong},
    {ELOOP, HostFailureKind::Loop},
    {EIO, HostFailureKind::Other},
};

HostFailureKind kindOf(int errorCode) {
  const auto* found =
      std::find_if(std::begin(kKinds), std::end(kKinds),
                   [&](const KindOfValue& entry) { return entry.errorCode == errorCode; });
  return found == std::end(kKinds) ? HostFailureKind::Other : found->kind;
}

// Every kind has a value in the table.
int errorCodeOf(HostFailureKind kind) {
  return std::find_if(std::begin(kKinds), std::end(kKinds),
                      [&](const KindOfValue& entry) { return entry.kind == kind; })
      ->errorCode;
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

HostFailure::HostFailure(HostOperation failed, int value, std::string_view on)
    : operation(failed), kind(kindOf(value)), errorCode(value), path(on) {}

HostFailure::HostFailure(HostOperation failed, HostFailureKind of, std::string_view on)
    : operation(failed), kind(of), errorCode(errorCodeOf(of)), path(on) {}

std::string HostFailure::text() const { return std::strerror(errorCode); }

}  // namespace closeout
