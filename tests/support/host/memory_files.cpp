/*
 * Fetches the bytes of a file held in memory; a missing one fails the test but still returns empty
 * bytes.
 */
#include "support/memory_files.h"

#include <gtest/gtest.h>

namespace closeout::testing {

MemoryFileSystem::Bytes contentsOf(const MemoryFileSystem& files, const std::string& path) {
  std::optional<MemoryFileSystem::Bytes> bytes = files.contents(path);
  EXPECT_TRUE(bytes.has_value()) << "no file " << path;
  return bytes.value_or(MemoryFileSystem::Bytes{});
}

}  // namespace closeout::testing
