// A tmpfs mounted over a directory for one test: a small one stands for a full
// disk, a read-only one for a write-protected medium. Mounting needs root; where
// it is refused, mounted() is false and the test skips.
#pragma once

#include <filesystem>
#include <string>

namespace closeout::testing {

class ScopedTmpfs {
 public:
  // options as for mount -o, e.g. "size=8k" or "ro".
  ScopedTmpfs(const std::filesystem::path& directory, const std::string& options);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Remounts with other options, e.g. "remount,ro" after files were put in place,
  // or "remount,size=16k" to leave less room.
  bool remount(const std::string& options);

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
};

}  // namespace closeout::testing
