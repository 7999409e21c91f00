// A host file system that keeps its files in memory: the in-memory counterpart of
// the POSIX one, for previews, fuzzing and tests. Files are byte strings by path;
// directories are the paths added as such ("." is one from the start). Files
// behave as the host's do: an open file keeps its bytes when its path is deleted
// or renamed, and sees the file emptied when its path is created anew. A call
// fails where the host's would for what is at the path (a directory where a file
// belongs, a path through a file, a directory not empty), with the host's error
// value; the medium itself never fails: FaultyFileSystem
// (host/faulty_file_system.h) puts such failures in front of it. A call that
// runs out of memory raises std::bad_alloc and leaves every name as it was.
//
// Simpler than the host: a path is never shortened (no "." or ".." taken out), a
// directory has no identity (and one name), there are no symbolic links, and a directory opens
// as no file at all (refused as a directory, as the host refuses one opened for
// writing). put() and addDirectory() lay out what a test needs as given, without
// the directories above it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace closeout {

class MemoryFileSystem : public HostFileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void addDirectory(const std::string& path) { directories_.insert(path); }
  // A file with these bytes, in place of any file of that name.
  void put(const std::string& path, Bytes bytes);
  // The bytes of the file, or nullopt when there is no such file.
  std::optional<Bytes> contents(const std::string& path) const;
  bool has(const std::string& path) const { return files_.count(path) != 0; }
  // Every file by path.
  const std::map<std::string, std::shared_ptr<Bytes>>& files() const { return files_; }
  // The room room() reports for every path there is, whatever is written: none
  // counted (nullopt) until a test sets it.
  void setRoom(std::optional<FileSystemRoom> room) { room_ = room; }

  HostResult<bool> isDirectory(const std::string& path) override {
    return directories_.count(path) != 0;
  }
  // A file or a directory.
  HostResult<bool> exists(const std::string& path) override { return holds(path); }
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override;
  // Moves the bytes, or a whole directory (which replaces only an empty one).
  HostStatus rename(const std::string& from, const std::string& to) override;
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override;
  // nullptr when the name is taken.
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override;
  HostStatus renameNew(const std::string& from, const std::string& to) override;
  HostStatus exchange(const std::string& first, const std::string& second) override;
  // The two names then share the file's bytes (as they share its identity).
  HostStatus linkNew(const std::string& file, const std::string& name) override;
  // Refuses a directory only: nothing in memory is kept fixed in place.
  HostStatus checkReplaceable(const std::string& path) override;

  // Directories as the generations use them (books/generations.h): every path is
  // owned by the user and none is a symbolic link. A lock is held until its object
  // is destroyed; waiting for one this file system holds fails at once (EDEADLK),
  // as a process cannot wait for itself.
  HostResult<PathFacts> inspect(const std::string& path) override;
  HostResult<std::string> resolve(const std::string& path) override;
  HostResult<bool> makeDirectory(const std::string& path) override;
  HostResult<bool> removeDirectory(const std::string& path) override;
  HostResult<std::vector<std::string>> list(const std::string& path) override;
  HostStatus flushDirectory(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                             const std::string& to) override;
  HostResult<std::optional<FileSystemRoom>> room(const std::string& path) override;
  HostResult<LockAttempt> tryLock(const std::string& path) override;
  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override;

  const std::set<std::string>& directories() const { return directories_; }
  bool locked(const std::string& path) const { return locks_->count(path) != 0; }

 private:
  bool holds(const std::string& path) const { return has(path) || directories_.count(path) != 0; }
  bool holdsEntriesUnder(const std::string& path) const;
  // Whether a file stands on the path where a directory belongs ("F/x").
  bool throughFile(const std::string& path) const;
  // Why no directory is at path, which holds none: a file at it or on the way
  // (NotDirectory), or nothing (NotFound).
  HostFailureKind noDirectoryAt(const std::string& path) const;
  // Gives the file or the directory `from`, with everything under it, the name
  // `to`, in place of whatever `to` held.
  void move(const std::string& from, const std::string& to);
  // Swaps the names of two files or directories, with everything under them.
  void swap(const std::string& first, const std::string& second);
  // Gives every file and directory the name `renamed` gives it.
  void renameEach(const std::function<std::string(const std::string&)>& renamed);

  std::set<std::string> directories_{"."};
  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::shared_ptr<std::set<std::string>> locks_ = std::make_shared<std::set<std::string>>();
  std::optional<FileSystemRoom> room_;
};

}  // namespace closeout
