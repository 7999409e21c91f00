// A file system over another one whose writes stay in memory, as a preview runs
// the close-out over real books: reads fall through to the files below until a
// file is opened to be written, created, renamed or deleted; from then on the
// overlay's in-memory file system holds that file's contents. Nothing below
// changes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"

namespace closeout {

class OverlayFileSystem : public FileSystemWrapper {
 public:
  using Bytes = MemoryFileSystem::Bytes;

  explicit OverlayFileSystem(HostFileSystem& below) : FileSystemWrapper(below) {}

  // A file of the overlay's own, in place of any file of that name below.
  void put(const std::string& path, const Bytes& bytes);

  HostResult<bool> exists(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override;
  HostStatus rename(const std::string& from, const std::string& to) override;
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override;
  // Never passed on below: the overlay does without them.
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    return HostFailure{HostOperation::Create, kNotSupported, path};
  }
  HostStatus renameNew(const std::string& from, const std::string&) override {
    return HostFailure{HostOperation::Rename, kNotSupported, from};
  }
  HostStatus exchange(const std::string& first, const std::string&) override {
    return HostFailure{HostOperation::Rename, kNotSupported, first};
  }
  HostStatus linkNew(const std::string&, const std::string& name) override {
    return HostFailure{HostOperation::Create, kNotSupported, name};
  }
  HostStatus checkReplaceable(const std::string&) override { return {}; }

  // A run over the overlay keeps no generations and takes no lock: these calls are
  // refused, and nothing of them reaches the files below.
  HostResult<PathFacts> inspect(const std::string& path) override { return refused(path); }
  HostResult<std::string> resolve(const std::string& path) override { return refused(path); }
  HostResult<bool> makeDirectory(const std::string& path) override { return refused(path); }
  HostResult<bool> removeDirectory(const std::string& path) override { return refused(path); }
  HostResult<std::vector<std::string>> list(const std::string& path) override {
    return refused(path);
  }
  HostStatus flushDirectory(const std::string& path) override { return refused(path); }
  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from, const std::string&) override {
    return refused(from);
  }
  HostResult<std::optional<FileSystemRoom>> room(const std::string& path) override {
    return HostFailure{HostOperation::Measure, kNotSupported, path};
  }
  HostResult<LockAttempt> tryLock(const std::string& path) override { return refused(path); }
  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override {
    return refused(path);
  }

  // The overlay's contents of a file it holds, or nullptr when reads of it still
  // fall through (or it was deleted).
  std::shared_ptr<Bytes> held(const std::string& path) const;
  // The overlay's own file at path, or nullptr when it holds none.
  std::unique_ptr<HostFile> heldFile(const std::string& path);
  bool deleted(const std::string& path) const { return deleted_.count(path) != 0; }
  // Copies the file from below into the overlay, before its first write.
  HostStatus copyUp(const std::string& path, HostFile& below);
  // The identity of a file that exists only in the overlay.
  FileIdentity overlayIdentity(const std::string& path);

 private:
  static HostFailure refused(const std::string& path) {
    return HostFailure{HostOperation::Lookup, kNotSupported, path};
  }

  MemoryFileSystem held_;
  std::set<std::string> deleted_;
  std::map<std::string, std::uint64_t> identities_;
};

}  // namespace closeout
