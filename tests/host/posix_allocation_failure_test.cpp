// The host's file system out of memory: a listing whose allocation fails raises
// std::bad_alloc and keeps no descriptor open, so a long-running program that
// recovers from it does not run out of descriptors later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/host_file_system.h"
#include "support/allocation_failure.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

long openDescriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(PosixAllocationFailureTest, AListingThatRunsOutOfMemoryClosesItsDirectory) {
  testing::TempDir dir;
  for (const char* name : {"ACME.KEY", "ACME.AGE", "a-name-longer-than-any-short-string-keeps"})
    std::ofstream(dir / name) << "x";
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const std::string path = dir.path().string();
  const long before = openDescriptors();
  const long allocations = testing::failEachAllocation([&] {
    HostResult<std::vector<std::string>> names = host->list(path);
    return std::to_string(names.ok() ? names.value().size() : 0);
  });
  EXPECT_GT(allocations, 0);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace closeout
