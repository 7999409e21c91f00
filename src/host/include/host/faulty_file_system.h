// Fault injection on a host file system, as a test or a fuzz target needs it: an
// intercepting file system sees every call of its own and of the files it opens
// or creates before the file system below does, and may put a failure in its
// place; FaultyFileSystem fails a chosen call that way (a disk that fills up, a
// medium that breaks, a flush the host refuses).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/forwarding_file_system.h"
#include "host/host_file_system.h"

namespace closeout {

// A call as it reaches an intercepting file system.
struct FileSystemCall {
  HostOperation operation;
  const std::string& path;
  std::uint64_t offset = 0;               // reads and writes
  std::span<const std::uint8_t> written;  // writes
};

// Passes on the calls that look up, open, create, rename or delete a file (exists
// and identityOf are Lookup, createNew is Create, linkNew is Create on its new
// name, rename, renameNew and exchange are Rename), those of the generations' directories, copies
// and locks, and every read, write, length, flush and close of the files it hands out, each through
// intercept() first. A failure intercept() returns is the call's result, and the
// call never reaches the file system below; only a failed close still closes the
// file below, as a failed close on the host still releases the file.
class InterceptingFileSystem : public FileSystemWrapper {
 public:
  explicit InterceptingFileSystem(HostFileSystem& target) : FileSystemWrapper(target) {}

  HostResult<bool> exists(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override;
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override;
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override;
  HostStatus renameNew(const std::string& from, const std::string& to) override;
  HostStatus exchange(const std::string& first, const std::string& second) override;
  HostStatus linkNew(const std::string& file, const std::string& name) override;
  HostStatus rename(const std::string& from, const std::string& to) override;
  // The calls of the generations: inspect and resolve are Lookup, removeDirectory
  // Delete, flushDirectory Flush; a copy is on its `to` path; room is Measure.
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

  // The failure that takes the call's place, or nullopt to pass it on.
  virtual std::optional<HostFailure> intercept(const FileSystemCall& call) = 0;

 private:
  HostResult<std::unique_ptr<HostFile>> wrap(HostResult<std::unique_ptr<HostFile>> file);
};

// Which call fails, and how: the failingCall-th call (from 1) of the operation
// (of any operation when none is named) on the path (on any path when it is
// empty, on every path that starts with it when it ends in '*') fails with
// errorCode, and so does every later such call when `sticky` is set (a disk that
// stays full or broken).
struct Fault {
  std::optional<HostOperation> operation;
  int failingCall = 0;
  int errorCode = 0;
  bool sticky = true;
  std::string path = {};

  // Whether the call is one the fault counts.
  bool covers(const FileSystemCall& call) const;
};

// Counts the calls it intercepts and fails the ones its faults name.
class FaultyFileSystem : public InterceptingFileSystem {
 public:
  FaultyFileSystem(HostFileSystem& target, Fault fault)
      : FaultyFileSystem(target, std::vector<Fault>{std::move(fault)}) {}
  // Several faults, each counting the calls it covers on its own; a call fails
  // with the first fault that takes it.
  FaultyFileSystem(HostFileSystem& target, std::vector<Fault> faults)
      : InterceptingFileSystem(target), faults_(std::move(faults)), counted_(faults_.size()) {}
  // The failingWrite-th write fails.
  FaultyFileSystem(HostFileSystem& target, int failingWrite, int errorCode, bool sticky = true)
      : FaultyFileSystem(target, Fault{HostOperation::Write, failingWrite, errorCode, sticky}) {}

  int writes() const { return callsOf(HostOperation::Write); }
  int callsOf(HostOperation operation) const;
  int calls() const { return calls_; }

  std::optional<HostFailure> intercept(const FileSystemCall& call) override;

 private:
  std::vector<Fault> faults_;
  std::vector<int> counted_;  // the calls each fault covered
  int calls_ = 0;
  std::map<HostOperation, int> callsByOperation_;
};

}  // namespace closeout
