// The host file system as the file layer sees it: whole files by host path, read
// and written at byte offsets. The POSIX implementation serves the programs; the
// in-memory host (host/memory_file_system.h), the overlay of a preview
// (host/overlay_file_system.h) and fault injection (host/faulty_file_system.h),
// the last two on top of FileSystemWrapper (host/forwarding_file_system.h), take
// its place in a preview, a fuzz target or a test.
//
// Nothing here raises. Every call that can fail returns what failed as data, a
// HostFailure with the operation, its kind and the host path (host/host_failure.h);
// the file layer decides what a failure means for the run. A missing file is not
// a failure where the contract says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_failure.h"
#include "host/result.h"

namespace closeout {

// Success, or the failure of a call; the value of a call, or its failure.
using HostStatus = Status<HostFailure>;
template <class T>
using HostResult = Result<T, HostFailure>;

// The host's own identity of a file: two paths that lead to one file give equal ones.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class HostFile {
 public:
  virtual ~HostFile() = default;

  // The host path the file was opened by.
  virtual const std::string& path() const = 0;
  // Reads up to into.size() bytes at offset; returns how many there were, fewer
  // only at the end of the file. A stream (a pipe, a terminal) is read in order:
  // each read must start where the last one ended, and its length is not known
  // until it is read to the end.
  virtual HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
  // Writes every byte, or fails.
  virtual HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual HostResult<std::uint64_t> length() = 0;
  // What was written is on stable storage when this returns.
  virtual HostStatus flush() = 0;
  // Starts handing what was written to stable storage without waiting for it, so
  // that a later flush has less to wait for. Only a hint: a host without such a
  // call does nothing, and a failure here shows again at the flush.
  virtual void startWriteBack() {}
  virtual HostResult<FileIdentity> identity() = 0;
  // What the file is, as the open found it. A host whose files are all regular
  // files says so.
  virtual FileType type() const { return FileType::Regular; }
  // Closes with the host and reports its failure; the destructor closes silently.
  virtual HostStatus close() = 0;
};

enum class FileAccess { ReadOnly, ReadWrite };

// What lies at a path itself: a symbolic link there is not followed.
enum class PathKind { None, File, Directory, SymbolicLink, Other };

struct PathFacts {
  PathKind kind = PathKind::None;
  bool ownedByUser = false;     // its owner is the user the process runs as
  std::int64_t owner = -1;      // its owner's user id, -1 where the host keeps none
  bool othersMayWrite = false;  // its group or all others may write to it
  std::uint64_t names = 1;      // a file's hard links: the names it has in every directory
};

// An exclusive advisory lock on a file, held until the object is destroyed (or the
// process replaces itself or ends). It binds only programs that ask for it.
class HostLock {
 public:
  virtual ~HostLock() = default;
  // Leaves the line "<what> <process id>" in the locked file, in place of what a
  // holder before left there, for a process that finds the lock held to read
  // (LockAttempt::holderLine); the line stays after the lock ends, naming the
  // last holder. A line that cannot be written is left out: the lock holds all
  // the same, and the other process names the holder by number.
  virtual void nameHolder(std::string_view what) { (void)what; }
};

struct LockAttempt {
  std::unique_ptr<HostLock> lock;  // nullptr when another process holds the lock
  std::int64_t holder = 0;         // that process, 0 when the host cannot tell
  // When another process holds it: the start of the locked file, the line its
  // holder left there (HostLock::nameHolder), at most kHolderLineMost bytes;
  // empty when none can be read.
  std::string holderLine;
};
inline constexpr std::size_t kHolderLineMost = 80;

// The room left on a file system: the bytes a process without privileges may
// still take there, and the size of the blocks the file system hands out.
struct FileSystemRoom {
  std::uint64_t free = 0;
  std::uint64_t blockSize = 0;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // Whether a directory is at path; false when nothing is there, or a file (on
  // the path or at its end).
  virtual HostResult<bool> isDirectory(const std::string& path) = 0;
  virtual HostResult<bool> exists(const std::string& path) = 0;
  // The existing file, or nullptr when there is no such file. ReadWrite opens
  // read-only where the host refuses writing; the file's writes then fail. A
  // directory opened ReadWrite is refused as no regular file. Opening never
  // waits (a FIFO without a writer opens at once); the caller that needs a
  // regular file checks type().
  virtual HostResult<std::unique_ptr<HostFile>> open(const std::string& path,
                                                     FileAccess access) = 0;
  // A new empty file in place of any file of that name. A file there that is no
  // regular file is refused, and left as it is.
  virtual HostResult<std::unique_ptr<HostFile>> create(const std::string& path) = 0;
  // A new empty file made where no file, directory or link of that name exists,
  // never through a link planted at the name; nullptr when the name is taken.
  // File systems that cannot make sure of that refuse.
  virtual HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) {
    return HostFailure{HostOperation::Create, kNotSupported, path};
  }
  // Deletes the file; false when there was no such file.
  virtual HostResult<bool> remove(const std::string& path) = 0;
  // Gives the file `from` the name `to` in one step, in place of any file of that
  // name. File systems that cannot do so refuse.
  virtual HostStatus rename(const std::string& from, const std::string& to) {
    (void)to;
    return HostFailure{HostOperation::Rename, kNotSupported, from};
  }

  // Gives the file `from` the name `to` in one step, only when no file has that
  // name (a failure of the kind Exists when one has).
  virtual HostStatus renameNew(const std::string& from, const std::string& to) {
    (void)to;
    return HostFailure{HostOperation::Rename, kNotSupported, from};
  }
  // Swaps the names of two existing files in one step.
  virtual HostStatus exchange(const std::string& first, const std::string& second) {
    (void)second;
    return HostFailure{HostOperation::Rename, kNotSupported, first};
  }
  // Gives the existing file `file` the further name `name` (a hard link), only
  // when nothing has that name: a Create failure on `name` otherwise (of the
  // kind Exists when it is taken).
  virtual HostStatus linkNew(const std::string& file, const std::string& name) {
    (void)file;
    return HostFailure{HostOperation::Create, kNotSupported, name};
  }
  // Fails as a rename onto `path` would, before any rename is tried: when it is
  // a directory (EISDIR), a file the host keeps fixed in place (immutable or
  // append-only: EPERM), or in a directory the process may not change (EACCES).
  // Succeeds when no file has that name.
  virtual HostStatus checkReplaceable(const std::string& path) {
    (void)path;
    return {};
  }
  static constexpr int kNotSupported = 95;  // the errno value EOPNOTSUPP
  // The identity of the file at path, or nullopt when there is none.
  virtual HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) = 0;

  // The calls below serve the generations kept beside the books
  // (books/generations.h). A file system without them refuses each one.

  // What is at the path (Lookup).
  virtual HostResult<PathFacts> inspect(const std::string& path) {
    return HostFailure{HostOperation::Lookup, kNotSupported, path};
  }
  // The path with every symbolic link in it followed (Lookup).
  virtual HostResult<std::string> resolve(const std::string& path) {
    return HostFailure{HostOperation::Lookup, kNotSupported, path};
  }
  // A new directory only its owner may use; false when the name was taken
  // already (by a directory or anything else: the caller looks at what is there).
  virtual HostResult<bool> makeDirectory(const std::string& path) {
    return HostFailure{HostOperation::MakeDirectory, kNotSupported, path};
  }
  // Deletes an empty directory (Delete); false when there was none.
  virtual HostResult<bool> removeDirectory(const std::string& path) {
    return HostFailure{HostOperation::Delete, kNotSupported, path};
  }
  // The names in a directory, "." and ".." left out, in no particular order.
  virtual HostResult<std::vector<std::string>> list(const std::string& path) {
    return HostFailure{HostOperation::List, kNotSupported, path};
  }
  // Puts the directory's names (what was created, renamed or deleted in it) on
  // stable storage (Flush).
  virtual HostStatus flushDirectory(const std::string& path) {
    return HostFailure{HostOperation::Flush, kNotSupported, path};
  }
  // A new file `to`, where no file of that name may be, holding every byte of the
  // file `from`, copied by the host itself (a shared copy of the blocks where the
  // file system offers one) rather than through the program. The copy is not
  // flushed; a failure may leave `to` behind, in part.
  virtual HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                                     const std::string& to) {
    return HostFailure{HostOperation::Copy, kNotSupported, from + " -> " + to};
  }
  // The room left on the file system that holds path (Measure); nullopt where
  // the file system keeps no count of its blocks (as some network and
  // user-space ones do not).
  virtual HostResult<std::optional<FileSystemRoom>> room(const std::string& path) {
    return HostFailure{HostOperation::Measure, kNotSupported, path};
  }
  // The lock of the file at path, created empty if missing, when no other process
  // holds it; otherwise who does.
  virtual HostResult<LockAttempt> tryLock(const std::string& path) {
    return HostFailure{HostOperation::Lock, kNotSupported, path};
  }
  // The lock of the file at path, waiting for as long as another process holds it.
  virtual HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) {
    return HostFailure{HostOperation::Lock, kNotSupported, path};
  }
  // When the file at path was last written: seconds since 1970-01-01 00:00 UTC, or
  // nullopt when nothing is there or the host keeps no such time (Lookup).
  virtual HostResult<std::optional<std::int64_t>> lastWritten(const std::string& path) {
    (void)path;
    return std::optional<std::int64_t>();
  }
  // Gives the file at `path` the owner, group and permission bits of the file
  // `like` leads to (through links), so that a file put in its place is what it
  // was to everyone else; false when nothing is at `like`. A host without owners
  // has nothing to give (true).
  virtual HostResult<bool> takeOwnershipOf(const std::string& like, const std::string& path) {
    (void)like;
    (void)path;
    return true;
  }
  // Gives what is at `path` itself (not followed through a link) the owner and
  // group of the file `like` leads to where they differ, its permission bits
  // unchanged; false when nothing is at `like`. A host without owners has
  // nothing to give (true).
  virtual HostResult<bool> giveOwnerOf(const std::string& like, const std::string& path) {
    (void)like;
    (void)path;
    return true;
  }
  // What the symbolic link at path holds (the name it leads to), or nullopt when
  // path is no symbolic link or nothing is there. A host without links has none.
  virtual HostResult<std::optional<std::string>> linkTarget(const std::string& path) {
    (void)path;
    return std::optional<std::string>();
  }
};

// A fresh, unpredictable name beside `path`: the path, ".tmp-" and 12 random
// letters and digits.
std::string freshNameBeside(const std::string& path);

// A new file under a fresh name beside `path`, through createNew, so never an
// existing file nor one reached through a link planted at a name; another name
// is tried when one is taken. Its path() is the name it got.
HostResult<std::unique_ptr<HostFile>> createFileBeside(HostFileSystem& host,
                                                       const std::string& path);
// A further name for the existing file `file` under a fresh name beside `path`,
// through linkNew; another name is tried when one is taken. The name it got.
HostResult<std::string> linkFileBeside(HostFileSystem& host, const std::string& file,
                                       const std::string& path);

// The real host: POSIX calls on the paths as given.
std::unique_ptr<HostFileSystem> makePosixFileSystem();

}  // namespace closeout
