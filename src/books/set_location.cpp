#include "books/account_files.h"
#include "books/generations.h"
#include "generation_layout.h"
#include "host/host_path.h"

namespace closeout {

using generation_layout::kLockFile;
using generation_layout::kReplacementRecord;

SetLocation SetLocation::of(const std::string& keyPath, const std::string& agePath) {
  SetLocation set;
  set.dataDirectory = std::string(directoryOf(keyPath));
  const std::string keyName(nameOf(keyPath));
  set.fileNames.push_back(keyName);
  const std::string_view ageName = nameOf(agePath);
  if (!agePath.empty() && ageName != keyName) set.fileNames.emplace_back(ageName);
  // BASE for a set of two files, BASE.KEY and another; a set of one file is
  // named by the file's whole name, so that it never shares the generations of
  // the two-file set whose KEY file it is (a base name "ACME.KEY").
  set.baseName = keyName;
  if (set.fileNames.size() == 2 && keyName.size() > kKeyExtension.size() &&
      keyName.ends_with(kKeyExtension)) {
    set.baseName = keyName.substr(0, keyName.size() - kKeyExtension.size());
  }
  return set;
}

std::string SetLocation::bookPath(const std::string& fileName) const {
  return joinPath(dataDirectory, fileName);
}
std::string SetLocation::setDirectory() const {
  return joinPath(joinPath(dataDirectory, kGenerationsDirectory), baseName);
}
std::string SetLocation::generationDirectory(int number) const {
  return joinPath(setDirectory(), std::to_string(number));
}
std::string SetLocation::lockPath() const { return joinPath(setDirectory(), kLockFile); }
std::string SetLocation::replacementPath() const {
  return joinPath(setDirectory(), kReplacementRecord);
}

}  // namespace closeout
