#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace closeout::testing {
namespace {

class MemoryFile : public HostFile {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes, std::string path)
      : bytes_(std::move(bytes)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset >= bytes_->size()) return std::size_t{0};
    std::size_t n = std::min<std::size_t>(into.size(), bytes_->size() - offset);
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
    return n;
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (bytes_->size() < offset + bytes.size()) bytes_->resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  HostResult<std::uint64_t> length() override { return std::uint64_t{bytes_->size()}; }
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override {
    return FileIdentity{1, reinterpret_cast<std::uintptr_t>(bytes_.get())};
  }
  HostStatus close() override { return {}; }

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
  std::string path_;
};

class FaultyFile : public HostFileWrapper {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<HostFile> target)
      : HostFileWrapper(std::move(target)), owner_(owner) {}

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (auto failure = owner_.nextCall(HostOperation::Read, path())) return *failure;
    return HostFileWrapper::readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (auto failure = owner_.nextCall(HostOperation::Write, path())) return *failure;
    return HostFileWrapper::writeAt(offset, bytes);
  }
  HostResult<std::uint64_t> length() override {
    if (auto failure = owner_.nextCall(HostOperation::Length, path())) return *failure;
    return HostFileWrapper::length();
  }
  HostStatus flush() override {
    if (auto failure = owner_.nextCall(HostOperation::Flush, path())) return *failure;
    return HostFileWrapper::flush();
  }
  HostStatus close() override {
    if (auto failure = owner_.nextCall(HostOperation::Close, path())) {
      (void)HostFileWrapper::close();
      return *failure;
    }
    return HostFileWrapper::close();
  }

 private:
  FaultyFileSystem& owner_;
};

}  // namespace

const MemoryFileSystem::Bytes& MemoryFileSystem::contents(const std::string& path) const {
  static const Bytes kNone;
  auto it = files_.find(path);
  EXPECT_NE(it, files_.end()) << "no file " << path;
  return it == files_.end() ? kNone : *it->second;
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::open(const std::string& path,
                                                             FileAccess /*access*/) {
  auto it = files_.find(path);
  if (it == files_.end()) return std::unique_ptr<HostFile>();
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(it->second, path));
}

HostResult<std::optional<FileIdentity>> MemoryFileSystem::identityOf(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return std::optional<FileIdentity>();
  return std::optional<FileIdentity>(
      FileIdentity{1, reinterpret_cast<std::uintptr_t>(it->second.get())});
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::create(const std::string& path) {
  auto bytes = std::make_shared<Bytes>();
  files_[path] = bytes;
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(bytes, path));
}

HostStatus MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return HostFailure{HostOperation::Rename, ENOENT, from};
  std::shared_ptr<Bytes> bytes = it->second;
  files_.erase(it);
  files_[to] = std::move(bytes);
  return {};
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::createNew(const std::string& beside) {
  std::string path;
  do {
    path = beside + ".new-" + std::to_string(++created_);
  } while (has(path));
  return create(path);
}

HostStatus MemoryFileSystem::renameNew(const std::string& from, const std::string& to) {
  if (has(to)) return HostFailure{HostOperation::Rename, EEXIST, from};
  return rename(from, to);
}

HostStatus MemoryFileSystem::exchange(const std::string& first, const std::string& second) {
  if (!has(first) || !has(second)) return HostFailure{HostOperation::Rename, ENOENT, first};
  std::swap(files_[first], files_[second]);
  return {};
}

int FaultyFileSystem::callsOf(HostOperation operation) const {
  auto it = callsByOperation_.find(operation);
  return it == callsByOperation_.end() ? 0 : it->second;
}

std::optional<HostFailure> FaultyFileSystem::nextCall(HostOperation operation,
                                                      const std::string& path) {
  const int call = ++calls_;
  const int ofOperation = ++callsByOperation_[operation];
  if (fault_.failingCall <= 0) return std::nullopt;
  if (fault_.operation && *fault_.operation != operation) return std::nullopt;
  const int counted = fault_.operation ? ofOperation : call;
  if (counted == fault_.failingCall || (fault_.sticky && counted > fault_.failingCall)) {
    return HostFailure{operation, fault_.errorCode, path};
  }
  return std::nullopt;
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::wrap(
    HostResult<std::unique_ptr<HostFile>> file) {
  if (!file.ok() || !file.value()) return file;
  return std::unique_ptr<HostFile>(std::make_unique<FaultyFile>(*this, std::move(file.value())));
}

HostResult<bool> FaultyFileSystem::exists(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::exists(path);
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::open(const std::string& path,
                                                             FileAccess access) {
  if (auto failure = nextCall(HostOperation::Open, path)) return *failure;
  return wrap(FileSystemWrapper::open(path, access));
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::create(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Create, path)) return *failure;
  return wrap(FileSystemWrapper::create(path));
}

HostResult<bool> FaultyFileSystem::remove(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Delete, path)) return *failure;
  return FileSystemWrapper::remove(path);
}

HostResult<std::optional<FileIdentity>> FaultyFileSystem::identityOf(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::identityOf(path);
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::createNew(const std::string& beside) {
  if (auto failure = nextCall(HostOperation::Create, beside)) return *failure;
  return wrap(FileSystemWrapper::createNew(beside));
}

HostStatus FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto failure = nextCall(HostOperation::Rename, from)) return *failure;
  return FileSystemWrapper::rename(from, to);
}

HostStatus FaultyFileSystem::renameNew(const std::string& from, const std::string& to) {
  if (auto failure = nextCall(HostOperation::Rename, from)) return *failure;
  return FileSystemWrapper::renameNew(from, to);
}

HostStatus FaultyFileSystem::exchange(const std::string& first, const std::string& second) {
  if (auto failure = nextCall(HostOperation::Rename, first)) return *failure;
  return FileSystemWrapper::exchange(first, second);
}

HostStatus FaultyFileSystem::syncDirectory(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Flush, path)) return *failure;
  return FileSystemWrapper::syncDirectory(path);
}

}  // namespace closeout::testing
