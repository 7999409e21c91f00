// The host file system through POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/host_file_system.h"
#include "files/run_error.h"

namespace closeout {
namespace {

// Turns the failed call's errno into the run's error and throws. It never returns, which is why
// exists and remove need no return value after it.
[[noreturn]] void fail(HostOperation operation, int errorCode) {
  throw RunError(errorNumberForHostFailure(operation, errorCode));
}

// Owns one descriptor, from construction until close or destruction. Reads and writes carry their
// own offset, so no file position is kept between calls.
class PosixFile : public HostFile {
 public:
  PosixFile(int fd, bool readOnly) : fd_(fd), readOnly_(readOnly) {}
  ~PosixFile() override {
    // Reached with an open descriptor only when close was not called; a failure here is dropped,
    // since a destructor must not throw.
    if (fd_ >= 0) ::close(fd_);
  }

  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop goes on until the span is full or the file
    // ends. A count below the span's size therefore means end of file.
    while (done < into.size()) {
      ssize_t n =
          ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(HostOperation::Read, errno);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // Refused before the host is asked, so that the failure is the one of a read-only medium and
    // not the bad-descriptor error pwrite gives on a descriptor opened for reading.
    if (readOnly_) fail(HostOperation::Write, EROFS);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        // No space and an exhausted quota count alike as a full disk. The mark must come before
        // fail, which throws.
        if (errno == ENOSPC || errno == EDQUOT) markDiskFull();
        fail(HostOperation::Write, errno);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::uint64_t length() override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) fail(HostOperation::Read, errno);
    return static_cast<std::uint64_t>(status.st_size);
  }

  void close() override {
    int fd = fd_;
    // Cleared before the host call, so that the destructor does not close the same descriptor
    // again when fail throws. An interrupted close counts as done.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(HostOperation::Close, errno);
  }

 private:
  int fd_;
  bool readOnly_;
};

class PosixFileSystem : public HostFileSystem {
 public:
  bool isDirectory(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  bool exists(const std::string& path) override {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return true;
    // ENOTDIR means that a leading part of the path is not a directory, so the file cannot exist.
    // Any other failure leaves the question open and is raised.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail(HostOperation::Lookup, errno);
  }

  std::unique_ptr<HostFile> open(const std::string& path) override {
    bool readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
      // A read-only file can still be read; its writes are refused when they come.
      readOnly = true;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      // Only a missing file gives nullptr; errno is that of the read-only attempt when one was
      // made.
      if (errno == ENOENT) return nullptr;
      fail(HostOperation::Lookup, errno);
    }
    return std::make_unique<PosixFile>(fd, readOnly);
  }

  std::unique_ptr<HostFile> create(const std::string& path) override {
    // An existing file is emptied by O_TRUNC, and the process's umask narrows the 0666
    // permissions.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(HostOperation::Create, errno);
    return std::make_unique<PosixFile>(fd, false);
  }

  bool remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    // A missing file and a refusal both return false, so the caller cannot tell them apart from
    // the result.
    switch (errno) {
      case ENOENT:
      case EACCES:
      case EPERM:
      case EROFS:
      case EBUSY:
      case EISDIR:
        return false;
      default:
        fail(HostOperation::Delete, errno);
    }
  }
};

}  // namespace

std::unique_ptr<HostFileSystem> makePosixFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace closeout
