/*
 * Mounts a tmpfs on a directory for the life of the object. The result of the first mount decides
 * whether the destructor unmounts.
 */
#include "support/scoped_tmpfs.h"

#include <sys/mount.h>

#include <algorithm>

namespace closeout::testing {

ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& directory, const std::string& options)
    : directory_(directory) {
  std::filesystem::create_directories(directory_);
  mounted_ = ::mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool ScopedTmpfs::remount(const std::string& options) {
  // "remount" and "ro" are flags; the other options (size=, nr_inodes=) go to
  // the tmpfs itself.
  unsigned long flags = MS_REMOUNT;
  std::string data;
  // Splits at the commas: "remount,ro,size=16k" gives the flag MS_RDONLY and the data "size=16k".
  // The last option ends at the text's end, and start then passes it.
  for (std::size_t start = 0; start <= options.size();) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    const std::string option = options.substr(start, end - start);
    if (option == "ro") {
      flags |= MS_RDONLY;
    } else if (!option.empty() && option != "remount") {
      data += (data.empty() ? "" : ",") + option;
    }
    start = end + 1;
  }
  return ::mount("tmpfs", directory_.c_str(), "tmpfs", flags,
                 data.empty() ? nullptr : data.c_str()) == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
  // MNT_DETACH takes the mount away at once even while a file in it is still open.
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace closeout::testing
