// What every open file slot holds, whatever its mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "files/disk_file_name.h"
#include "files/host_file_system.h"

namespace closeout {

enum class OpenMode { Input, Output, Random, Append };

class OpenFile {
 public:
  static constexpr std::size_t kBlockSize = 128;
  using Block = std::array<std::uint8_t, kBlockSize>;

  OpenFile(OpenMode mode, DiskFileName name, std::unique_ptr<HostFile> host)
      : mode_(mode), name_(name), host_(std::move(host)) {}
  virtual ~OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Append is held as Output once open.
  OpenMode mode() const { return mode_; }
  const DiskFileName& name() const { return name_; }
  bool diskFull() const { return host_->diskFull(); }

  // Ends what the mode leaves pending, then closes with the host.
  virtual void close() { host_->close(); }

 protected:
  HostFile& host() { return *host_; }

 private:
  OpenMode mode_;
  DiskFileName name_;
  std::unique_ptr<HostFile> host_;
};

}  // namespace closeout
