#include "books/generations.h"
#include "generation_layout.h"

namespace closeout {
namespace {

using generation_layout::join;
using generation_layout::kLockFile;
using generation_layout::kReplacementRecord;

constexpr std::string_view kKeyFileSuffix = ".KEY";

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string generation_layout::join(const std::string& directory, std::string_view name) {
  if (directory == "/") return directory + std::string(name);
  return directory + "/" + std::string(name);
}

SetLocation SetLocation::of(const std::string& keyPath, const std::string& agePath) {
  SetLocation set;
  set.dataDirectory = directoryOf(keyPath);
  const std::string keyName = nameOf(keyPath);
  set.baseName = keyName;
  if (keyName.size() > kKeyFileSuffix.size() &&
      keyName.compare(keyName.size() - kKeyFileSuffix.size(), kKeyFileSuffix.size(),
                      kKeyFileSuffix) == 0) {
    set.baseName = keyName.substr(0, keyName.size() - kKeyFileSuffix.size());
  }
  set.fileNames.push_back(keyName);
  const std::string ageName = nameOf(agePath);
  if (!agePath.empty() && ageName != keyName) set.fileNames.push_back(ageName);
  return set;
}

std::string SetLocation::bookPath(const std::string& fileName) const {
  return join(dataDirectory, fileName);
}
std::string SetLocation::setDirectory() const {
  return join(join(dataDirectory, kGenerationsDirectory), baseName);
}
std::string SetLocation::generationDirectory(int number) const {
  return join(setDirectory(), std::to_string(number));
}
std::string SetLocation::lockPath() const { return join(setDirectory(), kLockFile); }
std::string SetLocation::replacementPath() const {
  return join(setDirectory(), kReplacementRecord);
}

}  // namespace closeout
