// The kinds of the host's errno values, what a file is, and the host's text for
// a failure.
#include "host/host_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace closeout {
namespace {

// One row of a table read in both directions: kindOf searches it by errorCode, errorCodeOf by
// kind. Each errno value should stand in one row only, since a search stops at its first match.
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
  // A value without a row is no error here: 95, the value of HostFileSystem::kNotSupported,
  // becomes Other, the same kind that EIO has by its row.
  return found == std::end(kKinds) ? HostFailureKind::Other : found->kind;
}

// Every kind but NotRegular has a value in the table.
int errorCodeOf(HostFailureKind kind) {
  // The first row of the kind wins, so NoSpace gives ENOSPC and not EDQUOT. The result is
  // dereferenced without a test for the end of the table: the caller must keep NotRegular out, and
  // a new kind needs a row before it can be passed here.
  return std::find_if(std::begin(kKinds), std::end(kKinds),
                      [&](const KindOfValue& entry) { return entry.kind == kind; })
      ->errorCode;
}

}  // namespace

// The names are string literals, so the caller may keep the pointer and must not free it.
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
    case HostOperation::MakeDirectory:
      return "make directory";
    case HostOperation::List:
      return "list";
    case HostOperation::Copy:
      return "copy";
    case HostOperation::Lock:
      return "lock";
    case HostOperation::Measure:
      return "measure room";
  }
  // Reached only by a value that is none of the enumerators. With no default label in the switch,
  // a compiler can warn when a new operation has no name.
  return "use";
}

// notRegular keeps its default, Regular, which is how hostFailureText knows to use the errno text.
// A scoped enum does not convert to int, so a kind or a file type cannot end up in this
// constructor by mistake.
HostFailure::HostFailure(HostOperation failed, int value, std::string_view on)
    : operation(failed), kind(kindOf(value)), errorCode(value), path(on) {}

// NotRegular is sorted out before errorCodeOf is called, because the table has no row for it: it
// takes the value 0 and the type Other. A kind such as Busy takes EBUSY and leaves notRegular at
// Regular.
HostFailure::HostFailure(HostOperation failed, HostFailureKind of, std::string_view on)
    : operation(failed),
      kind(of),
      errorCode(of == HostFailureKind::NotRegular ? 0 : errorCodeOf(of)),
      path(on),
      notRegular(of == HostFailureKind::NotRegular ? FileType::Other : FileType::Regular) {}

// The type must not be Regular: hostFailureText would then take the failure for one with an errno
// value and give the text of 0.
HostFailure::HostFailure(HostOperation failed, FileType type, std::string_view on)
    : operation(failed),
      kind(HostFailureKind::NotRegular),
      errorCode(0),
      path(on),
      notRegular(type) {}

const char* fileTypeName(FileType type) {
  switch (type) {
    case FileType::Regular:
      return "a regular file";
    case FileType::Directory:
      return "a directory";
    case FileType::Fifo:
      return "a FIFO";
    case FileType::CharacterDevice:
      return "a character device";
    case FileType::BlockDevice:
      return "a block device";
    case FileType::Socket:
      return "a socket";
    // Leaves the switch to share the text below with values outside the enumerators.
    case FileType::Other:
      break;
  }
  return "a file of another kind";
}

std::string hostFailureText(const HostFailure& failure) {
  // Tested before errorCode is used, since such a failure carries 0 there. A Directory gives "a
  // directory, not a regular file".
  if (failure.notRegular != FileType::Regular) {
    return std::string(fileTypeName(failure.notRegular)) + ", not a regular file";
  }
  // The text is copied into the returned string, so a later strerror call cannot change it.
  return std::strerror(failure.errorCode);
}

}  // namespace closeout
