// Real files in a fresh temporary directory: drive C (current) in c/, drive B in b/,
// with the file layer's table over them.
#pragma once

#include <filesystem>
#include <memory>

#include "files/drive_map.h"
#include "files/file_table.h"
#include "host/host_file_system.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace closeout::testing {

class FileFixture {
 public:
  FileFixture();

  std::filesystem::path current() const { return dir_ / "c"; }
  std::filesystem::path driveB() const { return dir_ / "b"; }
  const TempDir& dir() const { return dir_; }
  HostFileSystem& host() { return *host_; }
  const DriveMap& drives() const { return drives_; }
  FileTable& files() { return files_; }

 private:
  TempDir dir_;
  std::unique_ptr<HostFileSystem> host_;
  DriveMap drives_;
  FileTable files_;
};

}  // namespace closeout::testing
