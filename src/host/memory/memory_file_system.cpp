#include "host/memory_file_system.h"

#include <algorithm>

namespace closeout {
namespace {

// The device number of the in-memory files; a file's bytes give its inode number.
constexpr std::uint64_t kMemoryDevice = 1;

FileIdentity identityOfBytes(const MemoryFileSystem::Bytes& bytes) {
  return FileIdentity{kMemoryDevice, reinterpret_cast<std::uintptr_t>(&bytes)};
}

class MemoryFile final : public HostFile {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes, std::string path)
      : bytes_(std::move(bytes)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset >= bytes_->size()) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(into.size(), bytes_->size() - offset);
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (bytes_->size() < offset + bytes.size()) bytes_->resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  HostResult<std::uint64_t> length() override { return std::uint64_t{bytes_->size()}; }
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override { return identityOfBytes(*bytes_); }
  HostStatus close() override { return {}; }

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
  std::string path_;
};

}  // namespace

void MemoryFileSystem::put(const std::string& path, Bytes bytes) {
  files_[path] = std::make_shared<Bytes>(std::move(bytes));
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::contents(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return *found->second;
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::open(const std::string& path,
                                                             FileAccess /*access*/) {
  auto found = files_.find(path);
  if (found == files_.end()) return std::unique_ptr<HostFile>();
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(found->second, path));
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::create(const std::string& path) {
  // As on the host, a file of that name is emptied in place: a file open on it
  // sees it empty and keeps its identity.
  std::shared_ptr<Bytes>& bytes = files_[path];
  if (bytes) {
    bytes->clear();
  } else {
    bytes = std::make_shared<Bytes>();
  }
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(bytes, path));
}

HostStatus MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  auto found = files_.find(from);
  if (found == files_.end())
    return HostFailure{HostOperation::Rename, HostFailureKind::NotFound, from};
  std::shared_ptr<Bytes> bytes = found->second;
  files_.erase(found);
  files_[to] = std::move(bytes);
  return {};
}

HostResult<std::optional<FileIdentity>> MemoryFileSystem::identityOf(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return std::optional<FileIdentity>();
  return std::optional<FileIdentity>(identityOfBytes(*found->second));
}

}  // namespace closeout
