/*
 * Joins and splits host paths purely as text, without asking the host what lies there.
 */
#include "host/host_path.h"

namespace closeout {

namespace {
constexpr char kSeparator = '/';
constexpr std::string_view kRoot = "/";
constexpr std::string_view kCurrentDirectory = ".";
}  // namespace

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  // An empty directory adds no separator, so a relative name stays relative instead of landing
  // under the root.
  if (!directory.empty() && directory.back() != kSeparator) path += kSeparator;
  path += name;
  return path;
}

PathParts splitPath(std::string_view path) {
  const std::size_t last = path.find_last_of(kSeparator);
  if (last == std::string_view::npos) return {kCurrentDirectory, path};
  const std::string_view name = path.substr(last + 1);
  // Without this case "/a" would give an empty directory instead of "/".
  if (last == 0) return {kRoot, name};
  return {path.substr(0, last), name};
}

}  // namespace closeout
