/*
 * Defines functions with the names of C library calls, so that calls from this executable arrive
 * here first. Each wrapper asks whether a failure is armed for its call and path; if so it returns
 * the call's error result with errno set, otherwise it hands its arguments to the next definition
 * of the name. The wrappers share one list of armed failures, which failCall extends and
 * disarmCalls empties. Calls on a path are matched by the text passed in, calls on a descriptor by
 * what /proc shows for it at that moment.
 */
#include "libc_faults.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace closeout::testing {
namespace {

// The armed failures. Only the test's own thread arms; the wrappers read them
// from any thread, under the lock once one is armed.
struct Failure {
  LibcCall call;
  std::string path;
  int errorCode;
  // Zero means spent; a negative count does not run out, as each failure takes it further from
  // zero.
  int times;
  // Matching calls still to be let through. With skip 1 and times 2 the first call passes, the
  // second and third fail, and the fourth passes.
  int skip;
  // A negative value matches any command; zero is a real value to match, as SEEK_SET is for lseek.
  int command;
};

struct Armed {
  std::mutex lock;
  // Atomic so that a wrapper can see without the lock that nothing is armed.
  std::atomic<bool> on{false};
  std::vector<Failure> failures;
  std::atomic<int> made{0};
};

// Built on first use, so a wrapper called before this file's other statics are set up still finds
// it ready.
Armed& armed() {
  static Armed state;
  return state;
}

// The path a descriptor is open on, as /proc shows it.
std::string pathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A failed
  // lookup gives an empty path, which equals no armed path that has text.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// Whether this call fails now: it is an armed one, on the armed path.
bool failsNow(LibcCall call, const std::string& path, bool prefix = false, int command = -1) {
  Armed& state = armed();
  const int saved = errno;
  std::lock_guard<std::mutex> guard(state.lock);
  for (Failure& failure : state.failures) {
    // Spent failures stay in the list until disarmCalls and are passed over here, so a later one
    // for the same call and path gets its turn.
    if (failure.call != call || failure.times == 0) continue;
    if (failure.command >= 0 && failure.command != command) continue;
    if (prefix ? path.rfind(failure.path, 0) != 0 : path != failure.path) continue;
    if (failure.skip > 0) {
      --failure.skip;
      // A skipped call ends the search: it counts against the first match only, and no later
      // failure can make it fail.
      break;
    }
    --failure.times;
    ++state.made;
    // The wrappers return straight after this, so the caller under test reads this value as the
    // call's own error.
    errno = failure.errorCode;
    return true;
  }
  errno = saved;
  return false;
}

bool failsOnPath(LibcCall call, const char* path) {
  return armed().on.load() && failsNow(call, path);
}

// The flag is tested first, so an unarmed call costs neither the readlink nor the lock.
bool failsOnDescriptor(LibcCall call, int fd, bool prefix = false, int command = -1) {
  return armed().on.load() && failsNow(call, pathOf(fd), prefix, command);
}

// RTLD_NEXT starts the search after this executable. Calling the function by its plain name would
// enter the wrapper again without end.
template <class F>
F* real(const char* name) {
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Failures are searched in the order they were armed, so the earlier of two that match the same
// call is used up first.
void failCall(LibcCall call, const std::string& path, int errorCode, int times, int skip,
              int command) {
  Armed& state = armed();
  std::lock_guard<std::mutex> guard(state.lock);
  state.failures.push_back({call, path, errorCode, times, skip, command});
  state.on = true;
}

// The count of failures made is kept, which is why tests compare it with a value taken beforehand.
void disarmCalls() {
  Armed& state = armed();
  std::lock_guard<std::mutex> guard(state.lock);
  state.on = false;
  state.failures.clear();
}

int failuresMade() { return armed().made.load(); }

}  // namespace closeout::testing

using closeout::testing::failsOnDescriptor;
using closeout::testing::failsOnPath;
using closeout::testing::LibcCall;
using closeout::testing::real;

extern "C" {

int close(int fd) {
  static auto* next = real<int(int)>("close");
  if (failsOnDescriptor(LibcCall::Close, fd)) {
    // The descriptor is gone all the same, as after a close that reports EIO.
    const int errorCode = errno;
    next(fd);
    // The real close may change errno, so the armed error is put back after it.
    errno = errorCode;
    return -1;
  }
  return next(fd);
}

// The type must be written as struct stat, because the function stat hides the plain name.
int fstat(int fd, struct stat* status) {
  static auto* next = real<int(int, struct stat*)>("fstat");
  if (failsOnDescriptor(LibcCall::Fstat, fd)) return -1;
  return next(fd, status);
}

int stat(const char* path, struct stat* status) {
  static auto* next = real<int(const char*, struct stat*)>("stat");
  if (failsOnPath(LibcCall::Stat, path)) return -1;
  return next(path, status);
}

int lstat(const char* path, struct stat* status) {
  static auto* next = real<int(const char*, struct stat*)>("lstat");
  if (failsOnPath(LibcCall::Lstat, path)) return -1;
  return next(path, status);
}

int statvfs(const char* path, struct statvfs* counts) {
  static auto* next = real<int(const char*, struct statvfs*)>("statvfs");
  if (failsOnPath(LibcCall::Statvfs, path)) return -1;
  return next(path, counts);
}

int lchown(const char* path, uid_t owner, gid_t group) {
  static auto* next = real<int(const char*, uid_t, gid_t)>("lchown");
  if (failsOnPath(LibcCall::Lchown, path)) return -1;
  return next(path, owner, group);
}

int chmod(const char* path, mode_t mode) {
  static auto* next = real<int(const char*, mode_t)>("chmod");
  if (failsOnPath(LibcCall::Chmod, path)) return -1;
  return next(path, mode);
}

// The whence value stands in for the command: a failure armed with SEEK_END leaves SEEK_SET calls
// alone.
off_t lseek(int fd, off_t offset, int whence) {
  static auto* next = real<off_t(int, off_t, int)>("lseek");
  if (failsOnDescriptor(LibcCall::Lseek, fd, false, whence)) return -1;
  return next(fd, offset, whence);
}

int ftruncate(int fd, off_t length) {
  static auto* next = real<int(int, off_t)>("ftruncate");
  if (failsOnDescriptor(LibcCall::Ftruncate, fd)) return -1;
  return next(fd, length);
}

int fcntl(int fd, int command, ...) {
  static auto* next = real<int(int, int, ...)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  // The third argument may be a number, a pointer or absent, depending on the command. It is
  // fetched as a pointer-sized value and passed on unread.
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (failsOnDescriptor(LibcCall::Fcntl, fd, false, command)) return -1;
  return next(fd, command, argument);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
  static auto* next = real<ssize_t(int, void*, size_t, off_t)>("pread");
  if (failsOnDescriptor(LibcCall::Pread, fd)) return -1;
  return next(fd, bytes, count, offset);
}

// A failure comes before the real call, so none of this call's bytes reach the file.
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static auto* next = real<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  if (failsOnDescriptor(LibcCall::Pwrite, fd)) return -1;
  return next(fd, bytes, count, offset);
}

struct dirent* readdir(DIR* directory) {
  static auto* next = real<struct dirent*(DIR*)>("readdir");
  // readdir also returns null at the end of a directory; only the errno set here tells the caller
  // that this is an error.
  if (failsOnDescriptor(LibcCall::Readdir, ::dirfd(directory))) return nullptr;
  return next(directory);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static auto* next = real<ssize_t(int, const void*, size_t)>("write");
  // Matched by prefix because a pipe shows as "pipe:" followed by a number that a test cannot know
  // beforehand.
  if (failsOnDescriptor(LibcCall::Write, fd, true)) return -1;
  return next(fd, bytes, count);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t length,
                        unsigned flags) {
  static auto* next = real<ssize_t(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
  // Only the destination is matched, so a failure armed on the source path has no effect here.
  if (failsOnDescriptor(LibcCall::CopyFileRange, out)) return -1;
  return next(in, inOffset, out, outOffset, length, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  static auto* next = real<ssize_t(int, int, off_t*, size_t)>("sendfile");
  // Armed with no error, it finds the file copied ended already (cut meanwhile).
  if (failsOnDescriptor(LibcCall::Sendfile, out)) return errno == 0 ? 0 : -1;
  return next(out, in, offset, count);
}

int link(const char* from, const char* to) {
  static auto* next = real<int(const char*, const char*)>("link");
  // Either name can match. When the first one fails the call, the second is not looked up and uses
  // up no failure.
  if (failsOnPath(LibcCall::Link, from) || failsOnPath(LibcCall::Link, to)) return -1;
  return next(from, to);
}

int unlink(const char* path) {
  static auto* next = real<int(const char*)>("unlink");
  if (failsOnPath(LibcCall::Unlink, path)) return -1;
  return next(path);
}

int rename(const char* from, const char* to) {
  static auto* next = real<int(const char*, const char*)>("rename");
  if (failsOnPath(LibcCall::Rename, from) || failsOnPath(LibcCall::Rename, to)) return -1;
  return next(from, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned flags) {
  static auto* next = real<int(int, const char*, int, const char*, unsigned)>("renameat2");
  // The names are compared as passed; the directory descriptors play no part in the match.
  if (failsOnPath(LibcCall::Renameat2, from) || failsOnPath(LibcCall::Renameat2, to)) return -1;
  return next(fromDirectory, from, toDirectory, to, flags);
}

}  // extern "C"
