// Real files in a fresh temporary directory: drive C (current) in c/, drive B in b/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/drive_map.h"
#include "files/file_table.h"
#include "host/host_file_system.h"
#include "support/temp_dir.h"

namespace closeout::testing {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives no bytes, just like an empty one.
Bytes readBytes(const std::filesystem::path& path);
// Replaces whatever the file held; its directory must already exist.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes bytesOf(std::string_view text);

class FileFixture {
 public:
  FileFixture();

  // The accessors that return references are good only while the fixture lives.
  std::filesystem::path current() const { return dir_ / "c"; }
  std::filesystem::path driveB() const { return dir_ / "b"; }
  const TempDir& dir() const { return dir_; }
  HostFileSystem& host() { return *host_; }
  const DriveMap& drives() const { return drives_; }
  FileTable& files() { return files_; }

 private:
  // Members are built in this order and destroyed in reverse, so the directory is there before the
  // drives are set up in it and outlasts the file table.
  TempDir dir_;
  std::unique_ptr<HostFileSystem> host_;
  DriveMap drives_;
  FileTable files_;
};

}  // namespace closeout::testing
