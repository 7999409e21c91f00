// Files that are no regular file, made for real in a test's directory.
#pragma once

#include <filesystem>
#include <optional>

namespace closeout::testing {

// A Unix domain socket bound at the path and closed again: the socket file stays,
// with no one listening on it.
void makeSocketFile(const std::filesystem::path& path);

// A block device of this machine (in /dev), if it has one.
std::optional<std::filesystem::path> someBlockDevice();

}  // namespace closeout::testing
