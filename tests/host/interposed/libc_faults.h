// Failures of the C library's calls that only broken media, a kernel without a
// call or a race with another process can bring about, armed by a test of this
// program for one call on one path. The calls are wrapped in this executable
// alone (libc_faults.cpp, through dlsym(RTLD_NEXT)); unarmed, each passes
// straight through.
#pragma once

#include <string>

namespace closeout::testing {

enum class LibcCall {
  Chmod,          // chmod(2) of the path
  Close,          // close(2) of a descriptor open on the path
  CopyFileRange,  // copy_file_range(2) into a descriptor open on the path
  Fcntl,          // fcntl(2) on a descriptor open on the path, of the command given
  Fstat,          // fstat(2) of a descriptor open on the path
  Ftruncate,      // ftruncate(2) of a descriptor open on the path
  Lchown,         // lchown(2) of the path
  Link,           // link(2) from or to the path
  Lseek,          // lseek(2) on a descriptor open on the path, of the whence given
  Lstat,          // lstat(2) of the path
  Pread,          // pread(2) from a descriptor open on the path
  Pwrite,         // pwrite(2) to a descriptor open on the path
  Readdir,        // readdir(3) of a directory open on the path
  Rename,         // rename(2) from or to the path
  Renameat2,      // renameat2(2) from or to the path
  Sendfile,       // sendfile(2) into a descriptor open on the path; of error 0, no bytes left
  Stat,           // stat(2) of the path
  Statvfs,        // statvfs(3) of the path
  Unlink,         // unlink(2) of the path
  Write,          // write(2) to a descriptor whose target starts with the path
};

// Makes `times` calls of `call` on `path` fail with `errorCode`, after letting
// the first `skip` of them through. For Fcntl, only calls of `command`; for
// Lseek, only those whence `command`. Several
// failures may be armed at once.
void failCall(LibcCall call, const std::string& path, int errorCode, int times = 1, int skip = 0,
              int command = -1);
// Ends every armed failure.
void disarmCalls();
// How many armed failures were made so far.
int failuresMade();

}  // namespace closeout::testing
