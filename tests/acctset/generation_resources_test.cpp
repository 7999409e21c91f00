// A generation never makes a close-out fail, on real files with the real program:
// a close-out with too little address space for its generation closes out all the
// same, with a warning, and leaves no part of a generation behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"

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

}  // namespace
}  // namespace closeout
