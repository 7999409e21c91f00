// Host file systems and files that pass every call on to another one. A test or
// an overlay file system derives from them and overrides only what it changes.
#pragma once

#include <memory>
#include <utility>

#include "host/host_file_system.h"

namespace closeout {

// Owns the file it wraps, so destroying the wrapper destroys that file too. A derived class
// overrides the calls it wants to see or change and reaches the wrapped file through target().
class HostFileWrapper : public HostFile {
 public:
  // The file must not be nullptr, since the calls below dereference it without a test. An open
  // that found no file has to be passed on as it is, not wrapped.
  explicit HostFileWrapper(std::unique_ptr<HostFile> target) : target_(std::move(target)) {}

  HostFile& target() { return *target_; }

  const std::string& path() const override { return target_->path(); }
  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    return target_->readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return target_->writeAt(offset, bytes);
  }
  HostResult<std::uint64_t> length() override { return target_->length(); }
  HostStatus flush() override { return target_->flush(); }
  // HostFile has a default for this that does nothing, so without this line the hint would be lost
  // with no error.
  void startWriteBack() override { target_->startWriteBack(); }
  HostResult<FileIdentity> identity() override { return target_->identity(); }
  // The default in HostFile answers Regular; without this line a wrapped FIFO would pass a
  // caller's check for a regular file.
  FileType type() const override { return target_->type(); }
  // Only passes the close on: the wrapped object lives until the wrapper is destroyed, so path()
  // can still be asked after it.
  HostStatus close() override { return target_->close(); }

 private:
  std::unique_ptr<HostFile> target_;
};

// Refers to a file system it does not own, which must outlive it. An override changes only calls
// that arrive through this object: a call the target makes on itself does not come back here.
class FileSystemWrapper : public HostFileSystem {
 public:
  explicit FileSystemWrapper(HostFileSystem& target) : target_(target) {}

  HostFileSystem& target() { return target_; }

  HostResult<bool> isDirectory(const std::string& path) override {
    return target_.isDirectory(path);
  }
  HostResult<bool> exists(const std::string& path) override { return target_.exists(path); }
  // The file handed out is the target's own, as it is from create, createNew and copy. A derived
  // class that wants to see reads and writes has to wrap it, for instance in a HostFileWrapper.
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    return target_.open(path, access);
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    return target_.create(path);
  }
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    return target_.createNew(path);
  }
  HostResult<bool> remove(const std::string& path) override { return target_.remove(path); }
  // HostFileSystem has a default for this that refuses with kNotSupported, so a missing override
  // would still compile and turn a working rename into a failure. The same holds for createNew,
  // linkNew and the directory, copy and lock calls.
  HostStatus rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  HostStatus renameNew(const std::string& from, const std::string& to) override {
    return target_.renameNew(from, to);
  }
  HostStatus exchange(const std::string& first, const std::string& second) override {
    return target_.exchange(first, second);
  }
  HostStatus linkNew(const std::string& file, const std::string& name) override {
    return target_.linkNew(file, name);
  }
  // The default here is success, so without this line a path the target would refuse to replace
  // would be reported as replaceable.
  HostStatus checkReplaceable(const std::string& path) override {
    return target_.checkReplaceable(path);
  }

  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override {
    return target_.identityOf(path);
  }
  HostResult<PathFacts> inspect(const std::string& path) override { return target_.inspect(path); }
  HostResult<std::string> resolve(const std::string& path) override {
    return target_.resolve(path);
  }
  HostResult<bool> makeDirectory(const std::string& path) override {
    return target_.makeDirectory(path);
  }
  HostResult<bool> removeDirectory(const std::string& path) override {
    return target_.removeDirectory(path);
  }
  HostResult<std::vector<std::string>> list(const std::string& path) override {
    return target_.list(path);
  }
  HostStatus flushDirectory(const std::string& path) override {
    return target_.flushDirectory(path);
  }
  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                             const std::string& to) override {
    return target_.copy(from, to);
  }
  HostResult<std::optional<FileSystemRoom>> room(const std::string& path) override {
    return target_.room(path);
  }
  // The lock in the result comes from the target and passes to the caller, who ends it by
  // destroying it; this object keeps no record of it.
  HostResult<LockAttempt> tryLock(const std::string& path) override {
    return target_.tryLock(path);
  }
  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override {
    return target_.waitForLock(path);
  }
  // The default returns true without doing anything. Unless passed on, this call and giveOwnerOf
  // would report success while the owner stayed unchanged.
  HostResult<bool> takeOwnershipOf(const std::string& like, const std::string& path) override {
    return target_.takeOwnershipOf(like, path);
  }
  HostResult<bool> giveOwnerOf(const std::string& like, const std::string& path) override {
    return target_.giveOwnerOf(like, path);
  }
  // The default answers nullopt, which would make a symbolic link on the target look like none.
  HostResult<std::optional<std::string>> linkTarget(const std::string& path) override {
    return target_.linkTarget(path);
  }

 private:
  HostFileSystem& target_;
};

}  // namespace closeout
