/*
 * Records the file system calls of a run in order and can cut the run off at a chosen one. Each
 * operation first describes itself to refuse(), and goes on to the wrapped file system only when
 * that returns false. Files obtained through open, create or copy are wrapped as well, so their
 * reads, writes, flushes and closes join the same trace and the same count. Once the run is
 * stopped, later calls fail with EIO and change nothing underneath.
 */
#include "support/tracing_file_system.h"

#include <cerrno>

namespace closeout::testing {
namespace {

// Reports to the trace of the file system that made it. It holds a plain reference to that owner,
// which must therefore outlive the file.
class TracingFile : public HostFileWrapper {
 public:
  TracingFile(TracingFileSystem& owner, std::unique_ptr<HostFile> target)
      : HostFileWrapper(std::move(target)), owner_(owner) {}

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // The trace keeps the offset of a read but not its size.
    if (owner_.refuse({HostOperation::Read, path(), offset, {}}))
      return failure(HostOperation::Read);
    return HostFileWrapper::readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // The bytes are copied into the call, so the trace still shows what was written after the
    // caller reuses its buffer.
    if (owner_.refuse({HostOperation::Write, path(), offset, {bytes.begin(), bytes.end()}})) {
      return failure(HostOperation::Write);
    }
    return HostFileWrapper::writeAt(offset, bytes);
  }
  HostResult<std::uint64_t> length() override {
    if (owner_.refuse({HostOperation::Length, path(), 0, {}}))
      return failure(HostOperation::Length);
    return HostFileWrapper::length();
  }
  HostStatus flush() override {
    if (owner_.refuse({HostOperation::Flush, path(), 0, {}})) return failure(HostOperation::Flush);
    return HostFileWrapper::flush();
  }
  HostStatus close() override {
    if (owner_.refuse({HostOperation::Close, path(), 0, {}})) return failure(HostOperation::Close);
    return HostFileWrapper::close();
  }

 private:
  HostFailure failure(HostOperation operation) const { return {operation, EIO, path()}; }

  TracingFileSystem& owner_;
};

}  // namespace

// Counts calls from 1: with stopAt_ 3, two calls are recorded and carried out, and the third
// throws without being recorded or performed. A stopAt_ of 0 or less never matches, so the whole
// run is traced. RunStopped is thrown only once; after that the method returns true, so
// destructors that close files or clean up while the exception unwinds get an ordinary failure
// instead of a second exception.
bool TracingFileSystem::refuse(HostCall call) {
  if (stopped_) return true;
  if (static_cast<int>(trace_.size()) + 1 == stopAt_) {
    stopped_ = true;
    throw RunStopped{};
  }
  // Recorded before the call is carried out, so the trace also holds calls that the wrapped file
  // system then fails.
  trace_.push_back(std::move(call));
  return false;
}

HostResult<std::unique_ptr<HostFile>> TracingFileSystem::wrap(
    HostResult<std::unique_ptr<HostFile>> file) {
  // A failure or a null file is passed on as it is, since there is nothing to wrap.
  if (!file.ok() || !file.value()) return file;
  return std::unique_ptr<HostFile>(std::make_unique<TracingFile>(*this, std::move(file.value())));
}

HostResult<bool> TracingFileSystem::exists(const std::string& path) {
  // exists, identityOf, inspect and resolve are all recorded as Lookup, so the trace does not tell
  // them apart.
  if (refuse({HostOperation::Lookup, path, 0, {}}))
    return HostFailure{HostOperation::Lookup, EIO, path};
  return FileSystemWrapper::exists(path);
}

HostResult<std::unique_ptr<HostFile>> TracingFileSystem::open(const std::string& path,
                                                              FileAccess access) {
  if (refuse({HostOperation::Open, path, 0, {}}))
    return HostFailure{HostOperation::Open, EIO, path};
  return wrap(FileSystemWrapper::open(path, access));
}

HostResult<std::unique_ptr<HostFile>> TracingFileSystem::create(const std::string& path) {
  if (refuse({HostOperation::Create, path, 0, {}})) {
    return HostFailure{HostOperation::Create, EIO, path};
  }
  return wrap(FileSystemWrapper::create(path));
}

HostResult<bool> TracingFileSystem::remove(const std::string& path) {
  if (refuse({HostOperation::Delete, path, 0, {}}))
    return HostFailure{HostOperation::Delete, EIO, path};
  return FileSystemWrapper::remove(path);
}

HostResult<std::optional<FileIdentity>> TracingFileSystem::identityOf(const std::string& path) {
  if (refuse({HostOperation::Lookup, path, 0, {}})) {
    return HostFailure{HostOperation::Lookup, EIO, path};
  }
  return FileSystemWrapper::identityOf(path);
}

HostStatus TracingFileSystem::rename(const std::string& from, const std::string& to) {
  // Only the old name is recorded and reported; the trace does not show `to`.
  if (refuse({HostOperation::Rename, from, 0, {}}))
    return HostFailure{HostOperation::Rename, EIO, from};
  return FileSystemWrapper::rename(from, to);
}

HostResult<PathFacts> TracingFileSystem::inspect(const std::string& path) {
  if (refuse({HostOperation::Lookup, path, 0, {}}))
    return HostFailure{HostOperation::Lookup, EIO, path};
  return FileSystemWrapper::inspect(path);
}

HostResult<std::string> TracingFileSystem::resolve(const std::string& path) {
  if (refuse({HostOperation::Lookup, path, 0, {}}))
    return HostFailure{HostOperation::Lookup, EIO, path};
  return FileSystemWrapper::resolve(path);
}

HostResult<bool> TracingFileSystem::makeDirectory(const std::string& path) {
  if (refuse({HostOperation::MakeDirectory, path, 0, {}})) {
    return HostFailure{HostOperation::MakeDirectory, EIO, path};
  }
  return FileSystemWrapper::makeDirectory(path);
}

HostResult<bool> TracingFileSystem::removeDirectory(const std::string& path) {
  // Shares Delete with remove(), so only the path shows whether a file or a directory was meant.
  if (refuse({HostOperation::Delete, path, 0, {}}))
    return HostFailure{HostOperation::Delete, EIO, path};
  return FileSystemWrapper::removeDirectory(path);
}

HostResult<std::vector<std::string>> TracingFileSystem::list(const std::string& path) {
  if (refuse({HostOperation::List, path, 0, {}}))
    return HostFailure{HostOperation::List, EIO, path};
  return FileSystemWrapper::list(path);
}

HostStatus TracingFileSystem::flushDirectory(const std::string& path) {
  // Recorded like the flush of an open file, with the directory's path in place of the file's.
  if (refuse({HostOperation::Flush, path, 0, {}}))
    return HostFailure{HostOperation::Flush, EIO, path};
  return FileSystemWrapper::flushDirectory(path);
}

HostResult<std::unique_ptr<HostFile>> TracingFileSystem::copy(const std::string& from,
                                                              const std::string& to) {
  // Unlike rename, a copy is recorded under its destination, the file that the returned handle
  // belongs to.
  if (refuse({HostOperation::Copy, to, 0, {}})) return HostFailure{HostOperation::Copy, EIO, to};
  return wrap(FileSystemWrapper::copy(from, to));
}

HostResult<LockAttempt> TracingFileSystem::tryLock(const std::string& path) {
  // Both lock methods count as Lock. The lock they obtain is handed on unwrapped, so nothing done
  // with it later is recorded here.
  if (refuse({HostOperation::Lock, path, 0, {}}))
    return HostFailure{HostOperation::Lock, EIO, path};
  return FileSystemWrapper::tryLock(path);
}

HostResult<std::unique_ptr<HostLock>> TracingFileSystem::waitForLock(const std::string& path) {
  if (refuse({HostOperation::Lock, path, 0, {}}))
    return HostFailure{HostOperation::Lock, EIO, path};
  return FileSystemWrapper::waitForLock(path);
}

}  // namespace closeout::testing
