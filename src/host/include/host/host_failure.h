// A failure of a host call, as data: what was done, on which path, and what kind
// of failure it was. The host sorts its own error values into the kinds below at
// the seam, so that the layers above tell failures apart by kind alone; the
// host's error value stays inside the failure only for the host's own text.
#pragma once

#include <string>
#include <string_view>

namespace closeout {

enum class HostOperation {
  Lookup,
  Open,
  Create,
  Read,
  Write,
  Length,
  Flush,
  Close,
  Delete,
  Rename,
  Start,
  MakeDirectory,
  List,
  Copy,
  Lock,
  Measure
};

// The operation's name as a diagnostic shows it ("write", "open", ...).
const char* hostOperationName(HostOperation operation);

// What a file is. The books and the hand-off files are regular files only.
enum class FileType { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// "a regular file", "a directory", "a FIFO", "a character device", ...
const char* fileTypeName(FileType type);

enum class HostFailureKind {
  NotFound,        // no such file or directory
  Exists,          // the name is taken
  NoSpace,         // no space or quota left
  FileTooLarge,    // beyond the largest file the host or the process allows
  ReadOnlyMedium,  // a write-protected medium or file system
  NotReady,        // the medium is not there or does not answer (an unmounted share)
  Permission,      // refused on the file's own account: its permissions, a program running
  Busy,            // in use by the system: a mount point
  TooManyOpen,     // too many files open in the process or the system
  NotDirectory,    // a path through a file
  IsDirectory,     // a directory where a file belongs
  NameTooLong,     // a name or path longer than the host takes
  Loop,            // too many symbolic links on the path
  NotRegular,      // a file refused for what it is: a FIFO, a device, a directory, ...
  Other            // any other failure of the host or its medium
};

struct HostFailure {
  // A failure the host reported with the errno value errorCode, of the kind that
  // value is.
  HostFailure(HostOperation operation, int errorCode, std::string_view path);
  // A failure of a kind, from a host that keeps its files elsewhere and has no
  // errno value of its own: it takes the host's usual value of that kind (a file
  // refused for its type is then one of another type).
  HostFailure(HostOperation operation, HostFailureKind kind, std::string_view path);
  // A file found and refused because it is no regular file: of the kind
  // NotRegular, with no errno value.
  HostFailure(HostOperation operation, FileType notRegular, std::string_view path);

  HostOperation operation;
  HostFailureKind kind;
  int errorCode;     // the errno value, for the text; 0 for a file refused for its type
  std::string path;  // the host path the operation was on
  // A file refused because it is no regular file: what it is instead.
  FileType notRegular = FileType::Regular;
};

// The host's own text for the failure ("No space left on device", ...), or for a
// file refused for its type "a FIFO, not a regular file".
std::string hostFailureText(const HostFailure& failure);

}  // namespace closeout
