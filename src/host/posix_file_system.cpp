// The host file system through POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fd_io.h"
#include "host/host_file_system.h"

namespace closeout {

const char* hostOperationName(HostOperation operation) {
  switch (operation) {
    case HostOperation::Lookup:
      return "look up";
    case HostOperation::Open:
      return "open";
    case HostOperation::Create:
      return "create";
    case HostOperation::Read:
      return "read";
    case HostOperation::Write:
      return "write";
    case HostOperation::Length:
      return "length";
    case HostOperation::Flush:
      return "flush";
    case HostOperation::Close:
      return "close";
    case HostOperation::Delete:
      return "delete";
    case HostOperation::Rename:
      return "rename";
  }
  return "use";
}

std::string hostErrorText(int errorCode) { return std::strerror(errorCode); }

const char* fileTypeName(FileType type) {
  switch (type) {
    case FileType::Regular:
      return "a regular file";
    case FileType::Directory:
      return "a directory";
    case FileType::Fifo:
      return "a FIFO";
    case FileType::CharacterDevice:
      return "a character device";
    case FileType::BlockDevice:
      return "a block device";
    case FileType::Socket:
      return "a socket";
    case FileType::Other:
      break;
  }
  return "a file of another kind";
}

std::string hostFailureText(const HostFailure& failure) {
  if (failure.notRegular != FileType::Regular) {
    return std::string(fileTypeName(failure.notRegular)) + ", not a regular file";
  }
  return hostErrorText(failure.errorCode);
}

namespace {

HostFailure failure(HostOperation operation, int errorCode, const std::string& path) {
  HostFailure failed{operation, errorCode, path};
  // An open or a creation that fails on what is there (a directory opened for
  // writing, a socket, a device without its driver) is refused for what it is.
  struct stat status {};
  if ((operation == HostOperation::Open || operation == HostOperation::Create) &&
      errorCode != ENOENT && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    failed.notRegular = posix::fileTypeOf(status.st_mode);
  }
  return failed;
}

// Opens without waiting: a FIFO opened for reading with no writer (or for
// writing with no reader) would block the open itself. Once open, the
// descriptor blocks as usual, so that a pipe is read to its end.
int openWithoutWaiting(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

class PosixFile : public HostFile {
 public:
  // writeRefusal is 0 for a file open for writing, otherwise the errno every
  // write reports: why the host refused to open it for writing.
  PosixFile(int fd, int writeRefusal, std::string path)
      : fd_(fd), writeRefusal_(writeRefusal), path_(std::move(path)) {
    struct stat status {};
    if (::fstat(fd_, &status) == 0) type_ = posix::fileTypeOf(status.st_mode);
  }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  const std::string& path() const override { return path_; }

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      ssize_t n =
          ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(HostOperation::Read, errno, path_);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (writeRefusal_ != 0) return failure(HostOperation::Write, writeRefusal_, path_);
    if (int errorCode = posix::writeAllAt(fd_, offset, bytes); errorCode != 0) {
      return failure(HostOperation::Write, errorCode, path_);
    }
    return {};
  }

  HostResult<std::uint64_t> length() override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return failure(HostOperation::Length, errno, path_);
    return static_cast<std::uint64_t>(status.st_size);
  }

  void startWriteBack() override { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  HostStatus flush() override {
    if (::fdatasync(fd_) != 0) return failure(HostOperation::Flush, errno, path_);
    return {};
  }

  HostResult<FileIdentity> identity() override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return failure(HostOperation::Lookup, errno, path_);
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
  }

  FileType type() const override { return type_; }

  HostStatus close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return failure(HostOperation::Close, errno, path_);
    return {};
  }

 private:
  int fd_;
  int writeRefusal_;
  std::string path_;
  FileType type_ = FileType::Other;
};

class PosixFileSystem : public HostFileSystem {
 public:
  bool isDirectory(const std::string& path) override {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  HostResult<bool> exists(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return failure(HostOperation::Lookup, errno, path);
  }

  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    const bool readOnly = access == FileAccess::ReadOnly;
    // A file opened for reading only is never written; if it were, it would be
    // refused as on a write-protected medium.
    int writeRefusal = readOnly ? EROFS : 0;
    int fd = openWithoutWaiting(path, readOnly ? O_RDONLY : O_RDWR);
    if (fd < 0 && !readOnly &&
        (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
      // A file that may not be written can still be read; its writes are refused
      // when they come, with the reason the host gave for this open.
      writeRefusal = errno;
      fd = openWithoutWaiting(path, O_RDONLY);
    }
    if (fd < 0) {
      if (errno == ENOENT) return std::unique_ptr<HostFile>();
      return failure(HostOperation::Open, errno, path);
    }
    return std::unique_ptr<HostFile>(std::make_unique<PosixFile>(fd, writeRefusal, path));
  }

  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    // Truncation is left until the file is known to be a regular file.
    int fd = openWithoutWaiting(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return failure(HostOperation::Create, errno, path);
    auto file = std::make_unique<PosixFile>(fd, 0, path);
    if (file->type() != FileType::Regular) {
      HostFailure refused = failure(HostOperation::Create, 0, path);
      refused.notRegular = file->type();
      return refused;
    }
    if (::ftruncate(fd, 0) != 0) return failure(HostOperation::Create, errno, path);
    return std::unique_ptr<HostFile>(std::move(file));
  }

  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return std::unique_ptr<HostFile>();
      return failure(HostOperation::Create, errno, path);
    }
    return std::unique_ptr<HostFile>(std::make_unique<PosixFile>(fd, 0, path));
  }

  HostResult<bool> remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    return failure(HostOperation::Delete, errno, path);
  }

  HostStatus rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return failure(HostOperation::Rename, errno, from);
  }

  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      return std::optional<FileIdentity>(FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                                      static_cast<std::uint64_t>(status.st_ino)});
    }
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileIdentity>();
    return failure(HostOperation::Lookup, errno, path);
  }

  HostResult<std::optional<std::string>> linkTarget(const std::string& path) override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
      return failure(HostOperation::Lookup, errno, path);
    }
    if (!S_ISLNK(status.st_mode)) return std::optional<std::string>();
    // A link's size is the length of what it holds (0 on some pseudo file systems).
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 256), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return failure(HostOperation::Lookup, errno, path);
    target.resize(static_cast<std::size_t>(n));
    return std::optional<std::string>(std::move(target));
  }
};

}  // namespace

std::unique_ptr<HostFileSystem> makePosixFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace closeout
