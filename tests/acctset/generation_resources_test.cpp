// A generation never makes a close-out fail, on real files with the real program:
// a close-out with too little address space for its generation closes out all the
// same, with a warning, and leaves no part of a generation behind; on a file
// system that clones (XFS with reflink, on a loop device where the machine has
// one) the generation is a copy of its own, so a disk too full for it leaves the
// close-out as it is without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "books/account_files.h"
#include "support/close_out_oracle.h"

#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/scoped_tmpfs.h"
#include "support/sweep_books.h"
#include "support/temp_dir.h"
#include "support/terminal_process.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class GenerationResources : public ::testing::Test {
 protected:
  // A close-out of the books as they were, under an address space of `kib` KiB.
  testing::ProcessResult closeOut(unsigned long kib, const std::string& kept) {
    fs::remove_all(site.books() / ".closeout");
    books.write(site.books(), "ACME");
    site.writeHandOffFiles();
    testing::ChildSetup setup;
    setup.addressSpaceLimit = kib * 1024;
    return site.run({{"CLOSEOUT_GENERATIONS", kept}}, {}, setup);
  }

  testing::CloseOutSite site;
  const testing::AccountSetBuilder books = testing::sweepBooks();
  const testing::AccountSetBuilder closed = testing::sweepBooksClosedOut();
};

// From the least address space in which the close-out runs without generations,
// up by 32 KiB at a time past what a generation takes: at every step the run
// closes out; where the generation did not fit, one warning says so and no part
// of it is left.
TEST_F(GenerationResources, TooLittleAddressSpaceForAGenerationIsAWarningNeverAnAbort) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
  // The least, to 32 KiB, by halving: the run ends at once below it.
  unsigned long low = 1024;    // KiB in which it does not run
  unsigned long high = 16384;  // KiB in which it does
  ASSERT_EQ(closeOut(high, "0").status, 0) << "the close-out did not run in 16 MiB";
  while (high - low > 32) {
    const unsigned long middle = (low + high) / 2 / 32 * 32;
    (closeOut(middle, "0").status == 0 ? high : low) = middle;
  }
  const unsigned long least = high;
  int warned = 0;
  int saved = 0;
  for (unsigned long kib = least; kib <= least + 512; kib += 32) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    const testing::ProcessResult run = closeOut(kib, "4");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
    EXPECT_FALSE(fs::exists(site.books() / ".closeout/ACME/.new"));
    const bool kept = fs::exists(site.books() / ".closeout/ACME/1/GENERATION");
    if (kept) {
      EXPECT_EQ(readBytes(site.books() / ".closeout/ACME/1/ACME.KEY"), books.keyFile());
      ++saved;
    } else {
      EXPECT_NE(run.errors.find("out of memory; no generation saved"), std::string::npos)
          << run.errors;
      ++warned;
    }
  }
  EXPECT_GT(saved, 0) << "no generation at any of the limits";
  std::printf("from %lu KiB: %d runs warned, %d saved their generation\n", least, warned, saved);
}

// An XFS with reflink in an image file, mounted over a directory for one test;
// mounted() is false where the tools, the loop device or the right to mount are
// missing.
class ScopedXfs {
 public:
  explicit ScopedXfs(const fs::path& directory) : directory_(directory) {
    const std::string image = (images_.path() / "xfs.img").string();
    if (testing::runProgram({"truncate", "-s", "300M", image}).status != 0) return;
    if (testing::runProgram({"mkfs.xfs", "-q", "-m", "reflink=1", image}).status != 0) return;
    mounted_ = testing::runProgram({"mount", "-o", "loop", image, directory_.string()}).status == 0;
  }
  ~ScopedXfs() {
    if (mounted_) (void)testing::runProgram({"umount", directory_.string()});
  }
  ScopedXfs(const ScopedXfs&) = delete;
  ScopedXfs& operator=(const ScopedXfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  testing::TempDir images_;
  fs::path directory_;
  bool mounted_ = false;
};

// Takes every free block of the file system the path is on but `room` bytes.
void fillUp(const fs::path& path, off_t room) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  off_t length = 0;
  for (off_t step = off_t{1} << 30U; step >= 4096; step /= 2) {
    while (::posix_fallocate(fd, length, step) == 0) length += step;
  }
  ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, length - room)), 0);
  ::close(fd);
}

// Books of 3 MiB on an XFS with 1 MiB left: too little for a copy of its own,
// and a clone would need a new block for every block the close-out writes.
TEST_F(GenerationResources, OnAFileSystemThatClonesAFullDiskLeavesTheCloseOutAsWithoutAGeneration) {
  ScopedXfs xfs(site.books());
  if (!xfs.mounted()) GTEST_SKIP() << "no XFS with reflink on a loop device here";
  const testing::AccountSetBuilder large = testing::periodOneBooks(20000, 20000);
  const testing::AccountSetBuilder largeClosed = testing::periodOneBooksClosedOut(20000, 20000);
  constexpr off_t kRoom = off_t{1} << 20U;
  large.write(site.books(), "ACME");
  fillUp(site.books() / "filler", kRoom);
  site.writeHandOffFiles();
  const testing::ProcessResult run = site.run();
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(readBytes(site.keyPath()), largeClosed.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), largeClosed.ageFile());
  EXPECT_NE(run.errors.find("no generation saved"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(site.books() / ".closeout/ACME/.new"));

  // With room for it, the generation is the books before, in blocks of its own:
  // the next close-out, with 1 MiB left again, still writes the books.
  fs::remove(site.books() / "filler");
  large.write(site.books(), "ACME");
  site.writeHandOffFiles();
  ASSERT_EQ(site.run().status, 0);
  ASSERT_EQ(readBytes(site.books() / ".closeout/ACME/1/ACME.KEY"), large.keyFile());
  large.write(site.books(), "ACME");
  fillUp(site.books() / "filler", kRoom);
  site.writeHandOffFiles();
  const testing::ProcessResult again = site.run({{"CLOSEOUT_GENERATIONS", "0"}});
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(readBytes(site.keyPath()), largeClosed.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), largeClosed.ageFile());
}

// The blocks in use on the file system that holds path, and their size.
struct BlocksInUse {
  std::uint64_t blocks = 0;
  std::uint64_t size = 0;
};
BlocksInUse blocksInUse(const fs::path& path) {
  struct statvfs counts {};
  if (::statvfs(path.c_str(), &counts) != 0) return {};
  return {counts.f_blocks - counts.f_bfree, counts.f_frsize};
}

// Books that a close-out makes longer: the periodOneBooks of three accounts on
// bucket records 2 and 3, the AGE header counting 20000 bucket records, so that
// the close-out clears the slots of period 2 in records the file does not hold yet
// (they read as zero bytes) and the AGE file grows to 20000 records, 1.8 MiB.
constexpr int kCountedBuckets = 20000;
testing::AccountSetBuilder growingBooks() {
  testing::AccountSetBuilder set = testing::periodOneBooks(3, 3);
  set.setAgeHeaderField(kBucketRecordCountField, std::to_string(kCountedBuckets));
  return set;
}
testing::AccountSetBuilder growingBooksClosedOut() {
  testing::AccountSetBuilder set = testing::periodOneBooksClosedOut(3, 3);
  set.setAgeHeaderField(kBucketRecordCountField, std::to_string(kCountedBuckets));
  for (int r = 4; r <= kCountedBuckets; ++r) {
    set.addBucket({});
    for (int slot : {2, 6, 10}) set.setAmountSlot(std::size_t(r), slot, testing::kClearedSlot);
  }
  return set;
}

// On a real tmpfs holding the books, with room for the close-out's own writes
// and a few blocks more, but not for the generation's copy beside them: the run
// closes out to the exact bytes, says why it saved no generation, and leaves
// nothing of one under .closeout. The close-out's own need is measured first,
// by a run without generations on the same books.
TEST_F(GenerationResources, ARoomForTheCloseOutButNotTheCopyClosesOutWithoutAGeneration) {
  struct Case {
    const char* what;
    testing::AccountSetBuilder before;
    testing::AccountSetBuilder after;
    std::uint64_t spareBlocks;  // beyond the close-out's own need
  };
  const Case cases[] = {
      // 306 KB of books, whose copy needs 75 blocks of 4 KiB.
      {"books the copy of which is larger than the room", testing::periodOneBooks(2000, 2000),
       testing::periodOneBooksClosedOut(2000, 2000), 16},
      // Two blocks of books, which the close-out makes 469; the copy and its
      // record would take the last of the room the close-out needs.
      {"books the close-out makes longer", growingBooks(), growingBooksClosedOut(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedTmpfs tmpfs(site.books(), "size=16m");
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    c.before.write(site.books(), "ACME");
    const BlocksInUse inUse = blocksInUse(site.books());
    site.writeHandOffFiles();
    const testing::ProcessResult plain = site.run({{"CLOSEOUT_GENERATIONS", "0"}});
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_EQ(readBytes(site.agePath()), c.after.ageFile());
    const std::uint64_t closeOutNeeds = blocksInUse(site.books()).blocks - inUse.blocks;

    fs::remove_all(site.books() / ".closeout");
    fs::remove(site.agePath());
    c.before.write(site.books(), "ACME");
    ASSERT_EQ(blocksInUse(site.books()).blocks, inUse.blocks);
    const std::uint64_t blocks = inUse.blocks + closeOutNeeds + c.spareBlocks;
    ASSERT_TRUE(tmpfs.remount("remount,size=" + std::to_string(blocks * inUse.size)));
    site.writeHandOffFiles();
    const testing::ProcessResult run = site.run();
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readBytes(site.keyPath()), c.after.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), c.after.ageFile());
    EXPECT_NE(run.errors.find("closeout: warning: saving generation 1 in " +
                              (site.books() / ".closeout/ACME").string() +
                              ": the file system holding .closeout has "),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("; no generation saved (the warning above says why); starting"),
              std::string::npos)
        << run.errors;
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(site.books() / ".closeout/ACME"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"lock"});
  }
}

}  // namespace
}  // namespace closeout
