// Host file systems for tests: one that keeps files in memory, and one that puts
// a failure in place of a chosen write of another file system.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/host_file_system.h"

namespace closeout::testing {

class MemoryFileSystem : public HostFileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void addDirectory(const std::string& path) { directories_.insert(path); }
  void put(const std::string& path, Bytes bytes) {
    files_[path] = std::make_shared<Bytes>(std::move(bytes));
  }
  // The bytes of a file; fails the test's expectation when the file is missing.
  const Bytes& contents(const std::string& path) const;
  bool has(const std::string& path) const { return files_.count(path) != 0; }

  bool isDirectory(const std::string& path) override { return directories_.count(path) != 0; }
  bool exists(const std::string& path) override { return has(path); }
  std::unique_ptr<HostFile> open(const std::string& path) override;
  std::unique_ptr<HostFile> create(const std::string& path) override;
  bool remove(const std::string& path) override { return files_.erase(path) != 0; }

 private:
  std::set<std::string> directories_{"."};
  std::map<std::string, std::shared_ptr<Bytes>> files_;
};

// Counts the writes made through every file it opens or creates; the write whose
// count is failingWrite (from 1) fails with errorCode instead, and so does every
// later one when `sticky` is set (a disk that stays full).
class FaultyFileSystem : public HostFileSystem {
 public:
  FaultyFileSystem(HostFileSystem& inner, int failingWrite, int errorCode, bool sticky = true)
      : inner_(inner), failingWrite_(failingWrite), errorCode_(errorCode), sticky_(sticky) {}

  int writes() const { return writes_; }

  bool isDirectory(const std::string& path) override { return inner_.isDirectory(path); }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  std::unique_ptr<HostFile> open(const std::string& path) override;
  std::unique_ptr<HostFile> create(const std::string& path) override;
  bool remove(const std::string& path) override { return inner_.remove(path); }

  // Called by its files before every write: true when this one is to fail.
  bool nextWriteFails();
  int errorCode() const { return errorCode_; }

 private:
  std::unique_ptr<HostFile> wrap(std::unique_ptr<HostFile> file);

  HostFileSystem& inner_;
  int failingWrite_;
  int errorCode_;
  bool sticky_;
  int writes_ = 0;
};

}  // namespace closeout::testing
