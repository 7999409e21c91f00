/*
 * Puts one question, intercept, in front of the file system calls made here: an answer with a
 * failure is returned to the caller, and no answer lets the call go on to the wrapped file system.
 * Files that come back from open, create, createNew and copy are wrapped in turn, so that their
 * reads, writes, length queries, flushes and closes ask the same owner.
 * FaultyFileSystem::intercept answers from a list of faults, counting the calls that match a fault
 * and failing the ones whose turn has come. The order of calls therefore decides what fails, and
 * an added or dropped call shifts the later counts.
 */
#include "host/faulty_file_system.h"

#include <string_view>

namespace closeout {
namespace {

// The defaults suit calls without a position or data. `written` is a view of the caller's buffer,
// so it holds good while that buffer does, which is long enough for the intercept call it is built
// for.
FileSystemCall callOf(HostOperation operation, const std::string& path, std::uint64_t offset = 0,
                      std::span<const std::uint8_t> written = {}) {
  return {operation, path, offset, written};
}

// Keeps a reference to the file system that wrapped it, so that file system must outlive the files
// it hands out.
class InterceptedFile final : public HostFileWrapper {
 public:
  InterceptedFile(InterceptingFileSystem& owner, std::unique_ptr<HostFile> target)
      : HostFileWrapper(std::move(target)), owner_(owner) {}

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (auto failure = owner_.intercept({HostOperation::Read, path(), offset, {}})) return *failure;
    return HostFileWrapper::readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // The question comes before the target is touched, so a write that is made to fail leaves the
    // file's bytes as they were. The bytes go along for an intercept that wants to look at them.
    if (auto failure = owner_.intercept(callOf(HostOperation::Write, path(), offset, bytes))) {
      return *failure;
    }
    return HostFileWrapper::writeAt(offset, bytes);
  }
  HostResult<std::uint64_t> length() override {
    if (auto failure = owner_.intercept(callOf(HostOperation::Length, path()))) return *failure;
    return HostFileWrapper::length();
  }
  HostStatus flush() override {
    if (auto failure = owner_.intercept(callOf(HostOperation::Flush, path()))) return *failure;
    return HostFileWrapper::flush();
  }
  HostStatus close() override {
    // A close that is made to fail still closes the target, so the simulated failure does not
    // leave it open. The target's own result is dropped because the caller gets the intercepted
    // failure.
    if (auto failure = owner_.intercept(callOf(HostOperation::Close, path()))) {
      (void)HostFileWrapper::close();
      return *failure;
    }
    return HostFileWrapper::close();
  }

 private:
  InterceptingFileSystem& owner_;
};

}  // namespace

HostResult<std::unique_ptr<HostFile>> InterceptingFileSystem::wrap(
    HostResult<std::unique_ptr<HostFile>> file) {
  // A failure and a null file (a success that found no file) go back unchanged; wrapping the null
  // would turn "no such file" into a file object with no target.
  if (!file.ok() || !file.value()) return file;
  return std::unique_ptr<HostFile>(
      std::make_unique<InterceptedFile>(*this, std::move(file.value())));
}

HostResult<bool> InterceptingFileSystem::exists(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lookup, path))) return *failure;
  return FileSystemWrapper::exists(path);
}

HostResult<std::unique_ptr<HostFile>> InterceptingFileSystem::open(const std::string& path,
                                                                   FileAccess access) {
  if (auto failure = intercept(callOf(HostOperation::Open, path))) return *failure;
  return wrap(FileSystemWrapper::open(path, access));
}

HostResult<std::unique_ptr<HostFile>> InterceptingFileSystem::create(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Create, path))) return *failure;
  return wrap(FileSystemWrapper::create(path));
}

HostResult<bool> InterceptingFileSystem::remove(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Delete, path))) return *failure;
  return FileSystemWrapper::remove(path);
}

// Counted as a Lookup, as exists, inspect and resolve are, so a fault on the third Lookup counts
// calls to these four together.
HostResult<std::optional<FileIdentity>> InterceptingFileSystem::identityOf(
    const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lookup, path))) return *failure;
  return FileSystemWrapper::identityOf(path);
}

HostResult<std::unique_ptr<HostFile>> InterceptingFileSystem::createNew(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Create, path))) return *failure;
  return wrap(FileSystemWrapper::createNew(path));
}

// The call carries the old name alone. A fault meant for a rename has to give `from` as its path;
// one that gives `to` does not match. renameNew does the same.
HostStatus InterceptingFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto failure = intercept(callOf(HostOperation::Rename, from))) return *failure;
  return FileSystemWrapper::rename(from, to);
}

HostStatus InterceptingFileSystem::renameNew(const std::string& from, const std::string& to) {
  if (auto failure = intercept(callOf(HostOperation::Rename, from))) return *failure;
  return FileSystemWrapper::renameNew(from, to);
}

// One Rename call for the pair, under the first path.
HostStatus InterceptingFileSystem::exchange(const std::string& first, const std::string& second) {
  if (auto failure = intercept(callOf(HostOperation::Rename, first))) return *failure;
  return FileSystemWrapper::exchange(first, second);
}

// Counted as a Create of the new name, not as a call on the existing file.
HostStatus InterceptingFileSystem::linkNew(const std::string& file, const std::string& name) {
  if (auto failure = intercept(callOf(HostOperation::Create, name))) return *failure;
  return FileSystemWrapper::linkNew(file, name);
}

HostResult<PathFacts> InterceptingFileSystem::inspect(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lookup, path))) return *failure;
  return FileSystemWrapper::inspect(path);
}

HostResult<std::string> InterceptingFileSystem::resolve(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lookup, path))) return *failure;
  return FileSystemWrapper::resolve(path);
}

HostResult<bool> InterceptingFileSystem::makeDirectory(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::MakeDirectory, path))) return *failure;
  return FileSystemWrapper::makeDirectory(path);
}

// Shares the Delete operation with remove, so a fault on Delete counts files and directories alike
// unless its path tells them apart.
HostResult<bool> InterceptingFileSystem::removeDirectory(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Delete, path))) return *failure;
  return FileSystemWrapper::removeDirectory(path);
}

HostResult<std::vector<std::string>> InterceptingFileSystem::list(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::List, path))) return *failure;
  return FileSystemWrapper::list(path);
}

// The same operation as a file's flush; the path tells the two apart.
HostStatus InterceptingFileSystem::flushDirectory(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Flush, path))) return *failure;
  return FileSystemWrapper::flushDirectory(path);
}

// Reported once, under the destination. The reads and writes the target makes while copying do not
// pass through an InterceptedFile, so they are not counted here.
HostResult<std::unique_ptr<HostFile>> InterceptingFileSystem::copy(const std::string& from,
                                                                   const std::string& to) {
  if (auto failure = intercept(callOf(HostOperation::Copy, to))) return *failure;
  return wrap(FileSystemWrapper::copy(from, to));
}

HostResult<std::optional<FileSystemRoom>> InterceptingFileSystem::room(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Measure, path))) return *failure;
  return FileSystemWrapper::room(path);
}

// The lock inside the attempt is handed on unwrapped, so giving it up is not an intercepted call.
// The same holds for waitForLock.
HostResult<LockAttempt> InterceptingFileSystem::tryLock(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lock, path))) return *failure;
  return FileSystemWrapper::tryLock(path);
}

HostResult<std::unique_ptr<HostLock>> InterceptingFileSystem::waitForLock(const std::string& path) {
  if (auto failure = intercept(callOf(HostOperation::Lock, path))) return *failure;
  return FileSystemWrapper::waitForLock(path);
}

int FaultyFileSystem::callsOf(HostOperation operation) const {
  // find rather than operator[], which would add an entry and cannot be used in a const method; an
  // operation not seen yet counts 0.
  auto found = callsByOperation_.find(operation);
  return found == callsByOperation_.end() ? 0 : found->second;
}

// An unset operation matches any operation and an empty path any path. A path ending in '*'
// matches by plain text prefix, across slashes: "/w/a*" covers "/w/a", "/w/ab" and "/w/a/x", and
// "*" alone covers any path.
bool Fault::covers(const FileSystemCall& call) const {
  if (operation && *operation != call.operation) return false;
  if (!path.empty() && path.back() == '*') {
    return std::string_view(call.path).starts_with(
        std::string_view(path).substr(0, path.size() - 1));
  }
  return path.empty() || call.path == path;
}

std::optional<HostFailure> FaultyFileSystem::intercept(const FileSystemCall& call) {
  // Counted before the faults are looked at, so calls that end in a failure are in the totals too.
  ++calls_;
  ++callsByOperation_[call.operation];
  std::optional<HostFailure> failure;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& fault = faults_[i];
    if (!fault.covers(call)) continue;
    // counted_[i] goes with faults_[i] and rises for each call that fault covers, even when an
    // earlier fault has already failed this call. The skip below must stay after it, or the later
    // faults' turns would shift.
    const int counted = ++counted_[i];
    // The first fault in the list whose turn it is decides the failure. A failingCall of 0 or less
    // makes a fault that counts but does not fail anything.
    if (failure || fault.failingCall <= 0) continue;
    // With failingCall 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless the
    // fault is sticky, in which case it and the later ones fail as well.
    if (counted == fault.failingCall || (fault.sticky && counted > fault.failingCall)) {
      failure = HostFailure{call.operation, fault.errorCode, call.path};
    }
  }
  return failure;
}

}  // namespace closeout
