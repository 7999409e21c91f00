// A host file system with the calls every file system must have and nothing
// more, served by another one: the optional calls are the host's default
// bodies, which refuse each as not supported (host/host_file_system.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/host_file_system.h"

namespace closeout::testing {

class BareFileSystem final : public HostFileSystem {
 public:
  explicit BareFileSystem(HostFileSystem& files) : files_(files) {}

  HostResult<bool> isDirectory(const std::string& path) override {
    return files_.isDirectory(path);
  }
  HostResult<bool> exists(const std::string& path) override { return files_.exists(path); }
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    return files_.open(path, access);
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    return files_.create(path);
  }
  HostResult<bool> remove(const std::string& path) override { return files_.remove(path); }
  HostResult<std::optional<FileIdentity>> identityOf(const std::string& path) override {
    return files_.identityOf(path);
  }

 private:
  HostFileSystem& files_;
};

}  // namespace closeout::testing
