// Two files replaced together where the names are odd places: a name the host
// will not let a file take (a directory there) stops the pair before any rename,
// on the real file system; a pair in the root directory flushes the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "books/file_pair.h"
#include "host/memory_file_system.h"
#include "support/temp_dir.h"
#include "support/tracing_file_system.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FilePairPlaceTest, ADirectoryWhereTheSecondFileGoesChangesNothing) {
  testing::TempDir temp;
  std::ofstream(temp / "S.KEY") << "old key";
  fs::create_directory(temp / "S.AGE");
  std::ofstream(temp / "S.KEY.new") << "new key";
  std::ofstream(temp / "S.AGE.new") << "new age";
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const PairOutcome outcome =
      replaceFilePair(*host, {(temp / "S.KEY.new").string(), (temp / "S.KEY").string()},
                      {(temp / "S.AGE.new").string(), (temp / "S.AGE").string()}, true);
  ASSERT_FALSE(outcome.ok());
  EXPECT_FALSE(outcome.failure().mixed);
  EXPECT_EQ(outcome.failure().failure.path, (temp / "S.AGE").string());
  EXPECT_EQ(outcome.failure().failure.kind, HostFailureKind::IsDirectory);
  EXPECT_EQ(textOf(temp / "S.KEY"), "old key");
  EXPECT_TRUE(fs::is_directory(temp / "S.AGE"));
  EXPECT_TRUE(fs::is_empty(temp / "S.AGE"));
  EXPECT_FALSE(fs::exists(temp / "S.KEY.new"));
  EXPECT_FALSE(fs::exists(temp / "S.AGE.new"));
}

TEST(FilePairPlaceTest, APairInTheRootDirectoryFlushesTheRoot) {
  MemoryFileSystem memory;
  memory.addDirectory("/");
  memory.put("/S.KEY.new", {'K'});
  memory.put("/S.AGE.new", {'A'});
  testing::TracingFileSystem tracing(memory);
  const PairOutcome outcome =
      replaceFilePair(tracing, {"/S.KEY.new", "/S.KEY"}, {"/S.AGE.new", "/S.AGE"}, false);
  ASSERT_TRUE(outcome.ok());
  int flushes = 0;
  for (const testing::HostCall& call : tracing.trace()) {
    if (call.operation != HostOperation::Flush) continue;
    ++flushes;
    EXPECT_EQ(call.path, "/");
  }
  EXPECT_GE(flushes, 1);
  EXPECT_EQ(memory.contents("/S.KEY"), (MemoryFileSystem::Bytes{'K'}));
}

}  // namespace
}  // namespace closeout
