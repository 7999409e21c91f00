// The host file system through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "fd_io.h"
#include "host/host_file_system.h"
#include "host/host_path.h"

namespace closeout {

namespace {

HostFailure failure(HostOperation operation, int errorCode, const std::string& path) {
  HostFailure failed{operation, errorCode, path};
  // An open or a creation that fails on what is there (a directory opened for
  // writing, a socket, a device without its driver) is refused for what it is;
  // the errno value stays for the record. A name that is taken is the name's
  // failure, whatever holds it.
  struct stat status {};
  if ((operation == HostOperation::Open || operation == HostOperation::Create) &&
      failed.kind != HostFailureKind::NotFound && failed.kind != HostFailureKind::Exists &&
      ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    failed.kind = HostFailureKind::NotRegular;
    failed.notRegular = posix::fileTypeOf(status.st_mode);
  }
  return failed;
}

// A refusal to open for writing a file that may still be read.
bool isWriteRefusal(const HostFailure& failure) {
  return failure.kind == HostFailureKind::Permission ||
         failure.kind == HostFailureKind::ReadOnlyMedium;
}

// A look-up that finds nothing: neither the path's end nor a directory on the
// way there (a path through a file leads nowhere either).
bool isNothingThere(const HostFailure& failure) {
  return failure.kind == HostFailureKind::NotFound || failure.kind == HostFailureKind::NotDirectory;
}

// A missing file opens as none; every other failure is the open's.
HostResult<std::unique_ptr<HostFile>> notOpened(HostFailure failed) {
  if (failed.kind == HostFailureKind::NotFound) return std::unique_ptr<HostFile>();
  return failed;
}

// Opens without waiting: a FIFO opened for reading with no writer (or for
// writing with no reader) would block the open itself. Once open, the
// descriptor blocks as usual, so that a pipe is read to its end: F_SETFL takes
// the status flags of the open without O_NONBLOCK (and ignores the access mode
// and the creation flags among them).
int openWithoutWaiting(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) (void)::fcntl(fd, F_SETFL, flags);
  return fd;
}

// How many fresh names are tried before giving up: each is taken only when
// someone planted it.
constexpr int kFreshNameTries = 16;

// Whether renameat2 is refused for its flags (an old kernel, a file system
// without them), so that the portable way must be taken.
bool flagsRefused(int errorCode) {
  return errorCode == EINVAL || errorCode == ENOSYS || errorCode == EOPNOTSUPP;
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
    if (stream_ && offset != streamOffset_) return failure(HostOperation::Read, ESPIPE, path_);
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t n = stream_ ? ::read(fd_, into.data() + done, into.size() - done)
                                : ::pread(fd_, into.data() + done, into.size() - done,
                                          static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ESPIPE && !stream_ && offset + done == streamOffset_) {
          // A pipe or a terminal: read in order from here on.
          stream_ = true;
          continue;
        }
        return failure(HostOperation::Read, errno, path_);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    streamOffset_ = offset + done;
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
    if (int errorCode = posix::closeReporting(fd); errorCode != 0) {
      return failure(HostOperation::Close, errorCode, path_);
    }
    return {};
  }

 private:
  int fd_;
  int writeRefusal_;
  std::string path_;
  // Where the next read of a stream starts.
  std::uint64_t streamOffset_ = 0;
  bool stream_ = false;
  FileType type_ = FileType::Other;
};

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A POSIX record lock over the whole file: the lock belongs to the process and
// ends when the descriptor closes, at the latest when the process replaces itself
// (the descriptor is close-on-exec) or ends.
class PosixLock : public HostLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;

  void nameHolder(std::string_view what) override {
    std::string line(what);
    line += ' ';
    line += std::to_string(::getpid());
    line += '\n';
    if (::ftruncate(fd_, 0) != 0) return;
    (void)::pwrite(fd_, line.data(), line.size(), 0);
  }

 private:
  int fd_;
};

// The line the lock's holder left at the start of the file, read through the
// descriptor already open on it; empty when none can be read.
std::string holderLineOf(int fd) {
  std::array<char, kHolderLineMost> buffer{};
  ssize_t got = 0;
  do {
    got = ::pread(fd, buffer.data(), buffer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  return {buffer.data(), static_cast<std::size_t>(got)};
}

struct flock wholeFileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

class PosixFileSystem : public HostFileSystem {
 public:
  HostResult<bool> isDirectory(const std::string& path) override {
    HostResult<std::optional<struct stat>> status = statusOf(path);
    if (!status.ok()) return status.failure();
    return status.value() && S_ISDIR(status.value()->st_mode);
  }

  HostResult<bool> exists(const std::string& path) override {
    HostResult<std::optional<struct stat>> status = statusOf(path);
    if (!status.ok()) return status.failure();
    return status.value().has_value();
  }

  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    const bool readOnly = access == FileAccess::ReadOnly;
    // A file opened for reading only is never written; if it were, it would be
    // refused as on a write-protected medium.
    int writeRefusal = readOnly ? EROFS : 0;
    int fd = openWithoutWaiting(path, readOnly ? O_RDONLY : O_RDWR);
    if (fd < 0 && !readOnly) {
      HostFailure refused = failure(HostOperation::Open, errno, path);
      if (!isWriteRefusal(refused)) return notOpened(std::move(refused));
      // A file that may not be written can still be read; its writes are refused
      // when they come, with the reason the host gave for this open.
      writeRefusal = refused.errorCode;
      fd = openWithoutWaiting(path, O_RDONLY);
    }
    if (fd < 0) return notOpened(failure(HostOperation::Open, errno, path));
    return std::unique_ptr<HostFile>(std::make_unique<PosixFile>(fd, writeRefusal, path));
  }

  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    // Truncation is left until the file is known to be a regular file.
    int fd = openWithoutWaiting(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return failure(HostOperation::Create, errno, path);
    auto file = std::make_unique<PosixFile>(fd, 0, path);
    if (file->type() != FileType::Regular)
      return HostFailure{HostOperation::Create, file->type(), path};
    if (::ftruncate(fd, 0) != 0) return failure(HostOperation::Create, errno, path);
    return std::unique_ptr<HostFile>(std::move(file));
  }

  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      HostFailure failed = failure(HostOperation::Create, errno, path);
      if (failed.kind == HostFailureKind::Exists) return std::unique_ptr<HostFile>();
      return failed;
    }
    return std::unique_ptr<HostFile>(std::make_unique<PosixFile>(fd, 0, path));
  }

  HostResult<bool> remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    HostFailure failed = failure(HostOperation::Delete, errno, path);
    if (failed.kind == HostFailureKind::NotFound) return false;
    return failed;
  }

  HostStatus rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return failure(HostOperation::Rename, errno, from);
  }

  HostStatus renameNew(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (!flagsRefused(errno)) return failure(HostOperation::Rename, errno, from);
    // A second name that fails when the name is taken, then the first one gone.
    if (::link(from.c_str(), to.c_str()) != 0) return failure(HostOperation::Rename, errno, from);
    if (::unlink(from.c_str()) != 0) return failure(HostOperation::Rename, errno, from);
    return {};
  }

  HostStatus linkNew(const std::string& file, const std::string& name) override {
    // Never through a link at `name`: link() makes no name that already exists.
    if (::link(file.c_str(), name.c_str()) == 0) return {};
    return failure(HostOperation::Create, errno, name);
  }

  HostStatus exchange(const std::string& first, const std::string& second) override {
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) {
      return {};
    }
    if (!flagsRefused(errno)) return failure(HostOperation::Rename, errno, first);
    // Without an exchange: the second file keeps a name of its own while the
    // first takes its place, then takes the first one's name.
    std::string aside;
    for (int attempt = 0; attempt < kFreshNameTries && aside.empty(); ++attempt) {
      std::string name = freshNameBeside(second);
      if (::link(second.c_str(), name.c_str()) == 0)
        aside = std::move(name);
      else if (errno != EEXIST)
        return failure(HostOperation::Rename, errno, second);
    }
    if (aside.empty()) return failure(HostOperation::Rename, EEXIST, second);
    if (std::rename(first.c_str(), second.c_str()) != 0) {
      const int errorCode = errno;
      (void)::unlink(aside.c_str());
      return failure(HostOperation::Rename, errorCode, first);
    }
    if (std::rename(aside.c_str(), first.c_str()) != 0) {
      const int errorCode = errno;
      // Both names back as they were.
      if (std::rename(second.c_str(), first.c_str()) == 0) {
        (void)std::rename(aside.c_str(), second.c_str());
      }
      return failure(HostOperation::Rename, errorCode, second);
    }
    return {};
  }

  HostStatus checkReplaceable(const std::string& path) override {
    HostResult<std::optional<struct stat>> found = linkStatusOf(path);
    if (!found.ok() || !found.value()) return found.status();
    const struct stat& status = *found.value();
    if (S_ISDIR(status.st_mode)) return failure(HostOperation::Rename, EISDIR, path);
    if (S_ISREG(status.st_mode)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        int flags = 0;
        const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (static_cast<unsigned>(flags) &
                            static_cast<unsigned>(FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
        ::close(fd);
        if (fixed) return failure(HostOperation::Rename, EPERM, path);
      }
    }
    if (::access(std::string(directoryOf(path)).c_str(), W_OK | X_OK) != 0) {
      return failure(HostOperation::Rename, errno, path);
    }
    return {};
  }

  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override {
    HostResult<std::optional<struct stat>> status = statusOf(path);
    if (!status.ok()) return status.failure();
    if (!status.value()) return std::optional<FileIdentity>();
    return std::optional<FileIdentity>(
        FileIdentity{static_cast<std::uint64_t>(status.value()->st_dev),
                     static_cast<std::uint64_t>(status.value()->st_ino)});
  }

  HostResult<std::optional<std::int64_t>> lastWritten(const std::string& path) override {
    HostResult<std::optional<struct stat>> status = statusOf(path);
    if (!status.ok()) return status.failure();
    if (!status.value()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(static_cast<std::int64_t>(status.value()->st_mtim.tv_sec));
  }

  HostResult<PathFacts> inspect(const std::string& path) override {
    HostResult<std::optional<struct stat>> found = linkStatusOf(path);
    if (!found.ok()) return found.failure();
    if (!found.value()) return PathFacts{};
    const struct stat& status = *found.value();
    PathFacts facts;
    facts.ownedByUser = status.st_uid == ::geteuid();
    facts.owner = static_cast<std::int64_t>(status.st_uid);
    facts.othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    facts.names = static_cast<std::uint64_t>(status.st_nlink);
    if (S_ISREG(status.st_mode)) {
      facts.kind = PathKind::File;
    } else if (S_ISDIR(status.st_mode)) {
      facts.kind = PathKind::Directory;
    } else if (S_ISLNK(status.st_mode)) {
      facts.kind = PathKind::SymbolicLink;
    } else {
      facts.kind = PathKind::Other;
    }
    return facts;
  }

  HostResult<std::string> resolve(const std::string& path) override {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return failure(HostOperation::Lookup, errno, path);
    std::string text(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    return text;
  }

  HostResult<bool> makeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno == EEXIST) return false;
    return failure(HostOperation::MakeDirectory, errno, path);
  }

  HostResult<bool> removeDirectory(const std::string& path) override {
    if (::rmdir(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    return failure(HostOperation::Delete, errno, path);
  }

  HostResult<std::vector<std::string>> list(const std::string& path) override {
    // Closed however the listing ends, memory running out included.
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
    if (directory == nullptr) return failure(HostOperation::List, errno, path);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    if (const int errorCode = errno; errorCode != 0) {
      return failure(HostOperation::List, errorCode, path);
    }
    return names;
  }

  HostStatus flushDirectory(const std::string& path) override {
    Descriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return failure(HostOperation::Flush, errno, path);
    if (::fsync(directory.get()) != 0) return failure(HostOperation::Flush, errno, path);
    return {};
  }

  HostResult<std::unique_ptr<HostFile>> copy(const std::string& from,
                                             const std::string& to) override {
    Descriptor in(openWithoutWaiting(from, O_RDONLY | O_NOCTTY));
    if (in.get() < 0) return failure(HostOperation::Open, errno, from);
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return failure(HostOperation::Length, errno, from);
    // Only a regular file is copied: a FIFO or a device has no end to copy to.
    if (!S_ISREG(status.st_mode)) {
      return HostFailure(HostOperation::Open, posix::fileTypeOf(status.st_mode), from);
    }
    Descriptor out(::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return failure(HostOperation::Create, errno, to);
    if (int errorCode =
            posix::copyInKernel(in.get(), out.get(), static_cast<std::uint64_t>(status.st_size));
        errorCode != 0) {
      return failure(HostOperation::Copy, errorCode, to);
    }
    return std::unique_ptr<HostFile>(std::make_unique<PosixFile>(out.release(), 0, to));
  }

  HostResult<std::optional<FileSystemRoom>> room(const std::string& path) override {
    struct statvfs counts {};
    if (::statvfs(path.c_str(), &counts) != 0) return failure(HostOperation::Measure, errno, path);
    // A file system that counts no blocks at all gives no figure to go by.
    if (counts.f_blocks == 0) return std::optional<FileSystemRoom>();
    const std::uint64_t block = counts.f_frsize != 0 ? counts.f_frsize : counts.f_bsize;
    return std::optional<FileSystemRoom>(
        FileSystemRoom{static_cast<std::uint64_t>(counts.f_bavail) * block, block});
  }

  HostResult<LockAttempt> tryLock(const std::string& path) override {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return failure(HostOperation::Lock, errno, path);
    struct flock lock = wholeFileLock(F_WRLCK);
    if (::fcntl(file.get(), F_SETLK, &lock) == 0) {
      return LockAttempt{std::make_unique<PosixLock>(file.release()), 0, {}};
    }
    if (errno != EACCES && errno != EAGAIN) return failure(HostOperation::Lock, errno, path);
    struct flock holder = wholeFileLock(F_WRLCK);
    LockAttempt attempt;
    if (::fcntl(file.get(), F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
      attempt.holder = holder.l_pid;
    }
    attempt.holderLine = holderLineOf(file.get());
    return attempt;
  }

  HostResult<std::unique_ptr<HostLock>> waitForLock(const std::string& path) override {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return failure(HostOperation::Lock, errno, path);
    struct flock lock = wholeFileLock(F_WRLCK);
    while (::fcntl(file.get(), F_SETLKW, &lock) != 0) {
      if (errno != EINTR) return failure(HostOperation::Lock, errno, path);
    }
    return std::unique_ptr<HostLock>(std::make_unique<PosixLock>(file.release()));
  }

  HostResult<bool> takeOwnershipOf(const std::string& like, const std::string& path) override {
    struct stat status {};
    if (::stat(like.c_str(), &status) != 0) {
      if (errno == ENOENT) return false;
      return failure(HostOperation::Lookup, errno, like);
    }
    // The owner first: a change of owner may take the set-id bits away.
    if (::lchown(path.c_str(), status.st_uid, status.st_gid) != 0) {
      return failure(HostOperation::Create, errno, path);
    }
    if (::chmod(path.c_str(), status.st_mode & 07777) != 0) {
      return failure(HostOperation::Create, errno, path);
    }
    return true;
  }

  HostResult<bool> giveOwnerOf(const std::string& like, const std::string& path) override {
    struct stat status {};
    if (::stat(like.c_str(), &status) != 0) {
      if (errno == ENOENT) return false;
      return failure(HostOperation::Lookup, errno, like);
    }
    struct stat made {};
    if (::lstat(path.c_str(), &made) != 0) return failure(HostOperation::Lookup, errno, path);
    if (made.st_uid == status.st_uid && made.st_gid == status.st_gid) return true;
    if (::lchown(path.c_str(), status.st_uid, status.st_gid) != 0) {
      return failure(HostOperation::Create, errno, path);
    }
    return true;
  }

  HostResult<std::optional<std::string>> linkTarget(const std::string& path) override {
    HostResult<std::optional<struct stat>> found = linkStatusOf(path);
    if (!found.ok()) {
      // A path through a file leads to no link either.
      if (isNothingThere(found.failure())) return std::optional<std::string>();
      return found.failure();
    }
    if (!found.value() || !S_ISLNK(found.value()->st_mode)) return std::optional<std::string>();
    // A link's size is the length of what it holds (0 on some pseudo file systems).
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(found.value()->st_size), 256),
                       '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return failure(HostOperation::Lookup, errno, path);
    target.resize(static_cast<std::size_t>(n));
    return std::optional<std::string>(std::move(target));
  }

 private:
  // What is at path, or nullopt when nothing is there.
  static HostResult<std::optional<struct stat>> statusOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return std::optional<struct stat>(status);
    HostFailure failed = failure(HostOperation::Lookup, errno, path);
    if (isNothingThere(failed)) return std::optional<struct stat>();
    return failed;
  }

  // What is at path itself, a symbolic link there not followed, or nullopt when
  // nothing is there.
  static HostResult<std::optional<struct stat>> linkStatusOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return std::optional<struct stat>(status);
    if (errno == ENOENT) return std::optional<struct stat>();
    return failure(HostOperation::Lookup, errno, path);
  }
};

}  // namespace

std::unique_ptr<HostFileSystem> makePosixFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace closeout
