#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "files/run_error.h"

namespace closeout::testing {
namespace {

class MemoryFile : public HostFile {
 public:
  explicit MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes) : bytes_(std::move(bytes)) {}

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset >= bytes_->size()) return 0;
    std::size_t n = std::min<std::size_t>(into.size(), bytes_->size() - offset);
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
    return n;
  }
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (bytes_->size() < offset + bytes.size()) bytes_->resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::uint64_t length() override { return bytes_->size(); }
  void close() override {}

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
};

class FaultyFile : public HostFile {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<HostFile> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    return inner_->readAt(offset, into);
  }
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (owner_.nextWriteFails()) {
      if (owner_.errorCode() == ENOSPC) markDiskFull();
      throw RunError(errorNumberForHostFailure(HostOperation::Write, owner_.errorCode()));
    }
    inner_->writeAt(offset, bytes);
  }
  std::uint64_t length() override { return inner_->length(); }
  void close() override { inner_->close(); }

 private:
  FaultyFileSystem& owner_;
  std::unique_ptr<HostFile> inner_;
};

}  // namespace

const MemoryFileSystem::Bytes& MemoryFileSystem::contents(const std::string& path) const {
  static const Bytes kNone;
  auto it = files_.find(path);
  EXPECT_NE(it, files_.end()) << "no file " << path;
  return it == files_.end() ? kNone : *it->second;
}

std::unique_ptr<HostFile> MemoryFileSystem::open(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(it->second);
}

std::unique_ptr<HostFile> MemoryFileSystem::create(const std::string& path) {
  auto bytes = std::make_shared<Bytes>();
  files_[path] = bytes;
  return std::make_unique<MemoryFile>(bytes);
}

bool FaultyFileSystem::nextWriteFails() {
  ++writes_;
  return writes_ == failingWrite_ || (sticky_ && writes_ > failingWrite_);
}

std::unique_ptr<HostFile> FaultyFileSystem::wrap(std::unique_ptr<HostFile> file) {
  if (!file) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(file));
}

std::unique_ptr<HostFile> FaultyFileSystem::open(const std::string& path) {
  return wrap(inner_.open(path));
}

std::unique_ptr<HostFile> FaultyFileSystem::create(const std::string& path) {
  return wrap(inner_.create(path));
}

}  // namespace closeout::testing
