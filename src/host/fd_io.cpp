/*
 * Writes, closes, classifies and copies through raw POSIX descriptors. The write, close and copy
 * routines return 0 or the errno of the call that failed, and interrupted transfers are resumed
 * here. The descriptors stay the caller's; writeAll and copyInKernel move their file offsets,
 * while writeAllAt leaves the offset alone.
 */
#include "fd_io.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace closeout::posix {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part: of 300 bytes with 200 taken, the last 100 go round again.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

int writeAll(int fd, std::string_view bytes) {
  return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int writeAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int closeReporting(int fd) {
  // Linux has already released the descriptor on EINTR, so a retry could close one just reused.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

FileType fileTypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISFIFO(mode)) return FileType::Fifo;
  if (S_ISCHR(mode)) return FileType::CharacterDevice;
  if (S_ISBLK(mode)) return FileType::BlockDevice;
  if (S_ISSOCK(mode)) return FileType::Socket;
  return FileType::Other;
}

// Skipped holes are never written, so out must start empty for them to read as zeros.
int copyInKernel(int in, int out, std::uint64_t length) {
  const auto end = static_cast<off_t>(length);
  off_t at = 0;
  while (at < end) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      // A file system that cannot tell holes: everything is data.
      if (errno != EINVAL) return errno;
      data = at;
    }
    if (data >= end) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    hole = std::min(hole, end);
    if (::lseek(out, data, SEEK_SET) < 0) return errno;
    off_t from = data;
    while (from < hole) {
      const auto chunk = static_cast<std::size_t>(
          std::min<off_t>(hole - from, static_cast<off_t>(std::size_t{1} << 30U)));
      // sendfile advances from itself and writes at out's own offset, hence the seek above.
      const ssize_t n = ::sendfile(out, in, &from, chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ::ftruncate(out, from) == 0 ? 0 : errno;  // cut meanwhile
    }
    at = hole;
  }
  // The length, where the file ends in a hole; no longer than the file now is.
  struct stat now {};
  if (::fstat(in, &now) != 0) return errno;
  // With length 10000 and data only in the first 4096 bytes, this extends out to 10000.
  return ::ftruncate(out, std::min(end, now.st_size)) == 0 ? 0 : errno;
}

}  // namespace closeout::posix
