#include "support/scoped_tmpfs.h"

#include <sys/mount.h>

namespace closeout::testing {

ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& directory, const std::string& options)
    : directory_(directory) {
  std::filesystem::create_directories(directory_);
  mounted_ = ::mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool ScopedTmpfs::remount(const std::string& options) {
  unsigned long flags = MS_REMOUNT;
  if (options.find("ro") != std::string::npos) flags |= MS_RDONLY;
  return ::mount("tmpfs", directory_.c_str(), "tmpfs", flags, nullptr) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace closeout::testing
