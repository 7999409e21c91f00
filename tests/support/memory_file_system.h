// Host file systems for tests: one that keeps files in memory, and one that puts
// a failure in place of a chosen call of another file system.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/forwarding_file_system.h"
#include "host/host_file_system.h"

namespace closeout::testing {

class MemoryFileSystem : public HostFileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void addDirectory(const std::string& path) { directories_.insert(path); }
  void put(const std::string& path, Bytes bytes) {
    files_[path] = std::make_shared<Bytes>(std::move(bytes));
  }
  // The bytes of a file; fails the test's expectation when the file is missing.
  const Bytes& contents(const std::string& path) const;
  bool has(const std::string& path) const { return files_.count(path) != 0; }
  const std::map<std::string, std::shared_ptr<Bytes>>& files() const { return files_; }

  bool isDirectory(const std::string& path) override { return directories_.count(path) != 0; }
  HostResult<bool> exists(const std::string& path) override { return has(path); }
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override { return files_.erase(path) != 0; }
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override;
  // Files and whole directories; a directory replaces only an empty one.
  HostStatus rename(const std::string& from, const std::string& to) override;

  // Directories as the generations use them; every path is owned by the user and
  // none is a symbolic link. A lock is held until its object is destroyed; waiting
  // for one this file system holds fails at once (EDEADLK), as one process cannot
  // wait for itself.
  HostResult<PathFacts> inspect(const std::string& path) override;
  HostResult<std::string> resolve(const std::string& path) override { return path; }
  HostResult<bool> makeDirectory(const std::string& path) override;
  HostResult<bool> removeDirectory(const std::string& path) override;
  HostResult<std::vector<std::string>> list(const std::string& path) override;
  HostStatus flushDirectory(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                             const std::string& to) override;
  HostResult<LockAttempt> tryLock(const std::string& path) override;
  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override;
  bool locked(const std::string& path) const { return locks_->count(path) != 0; }
  const std::set<std::string>& directories() const { return directories_; }

 private:
  bool holdsEntriesUnder(const std::string& path) const;

  std::set<std::string> directories_{"."};
  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::shared_ptr<std::set<std::string>> locks_ = std::make_shared<std::set<std::string>>();
};

// Which call fails, and how: the failingCall-th call (from 1) of the operation
// (of any operation when none is named) fails with errorCode, and so does every
// later call of it when `sticky` is set (a disk that stays full or broken).
struct Fault {
  std::optional<HostOperation> operation;
  int failingCall = 0;
  int errorCode = 0;
  bool sticky = true;
};

// Counts the calls made through it and every file it opens or creates, and fails
// the one its fault names.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem(HostFileSystem& target, Fault fault)
      : FileSystemWrapper(target), fault_(fault) {}
  // The failingWrite-th write fails.
  FaultyFileSystem(HostFileSystem& target, int failingWrite, int errorCode, bool sticky = true)
      : FaultyFileSystem(target, Fault{HostOperation::Write, failingWrite, errorCode, sticky}) {}

  int writes() const { return callsOf(HostOperation::Write); }
  int callsOf(HostOperation operation) const;
  int calls() const { return calls_; }

  HostResult<bool> exists(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override;
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override;
  HostStatus rename(const std::string& from, const std::string& to) override;
  HostResult<PathFacts> inspect(const std::string& path) override;
  HostResult<std::string> resolve(const std::string& path) override;
  HostResult<bool> makeDirectory(const std::string& path) override;
  HostResult<bool> removeDirectory(const std::string& path) override;
  HostResult<std::vector<std::string>> list(const std::string& path) override;
  HostStatus flushDirectory(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                             const std::string& to) override;
  HostResult<LockAttempt> tryLock(const std::string& path) override;
  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override;

  // Counts a call; the failure it is to meet, or nullopt.
  std::optional<HostFailure> nextCall(HostOperation operation, const std::string& path);

 private:
  HostResult<std::unique_ptr<HostFile>> wrap(HostResult<std::unique_ptr<HostFile>> file);

  Fault fault_;
  int calls_ = 0;
  std::map<HostOperation, int> callsByOperation_;
};

}  // namespace closeout::testing
