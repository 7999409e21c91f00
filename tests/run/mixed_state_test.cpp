// The state a close-out stopped part way leaves (books/close_out_writes.h),
// against what the real run writes, in memory, for sets at the edges: counts at
// the 16-bit limit, a KEY file that ends inside a block, counts below what the
// files hold; and any one read or length failing is a problem, never a verdict.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "books/close_out_writes.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/account_set.h"
#include "support/in_memory_run.h"
#include "support/memory_files.h"
#include "support/sweep_books.h"
#include "support/tracing_file_system.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::Bytes;

constexpr const char* kKey = "/books/ACME.KEY";
constexpr const char* kAge = "/books/ACME.AGE";
constexpr const char* kKeyBefore = "/before/ACME.KEY";
constexpr const char* kAgeBefore = "/before/ACME.AGE";
constexpr std::size_t kBlock = 128;

struct Files {
  Bytes key;
  Bytes age;
};

// The books before in /before, and `books` in /books.
MemoryFileSystem booksAndBefore(const Files& books, const Files& before) {
  MemoryFileSystem memory;
  memory.addDirectory("/books");
  memory.addDirectory("/before");
  memory.put(kKey, books.key);
  memory.put(kAge, books.age);
  memory.put(kKeyBefore, before.key);
  memory.put(kAgeBefore, before.age);
  return memory;
}

// What the real close-out leaves in the files, without generations.
Files closedOut(const Files& before) {
  testing::InMemoryRun run({"CLOSEOUT_GENERATIONS=0"});
  run.files().put(kKey, before.key);
  run.files().put(kAge, before.age);
  run.putHandOffFiles();
  (void)run.run();
  return {testing::contentsOf(run.files(), kKey), testing::contentsOf(run.files(), kAge)};
}

HostResult<bool> holds(HostFileSystem& files) {
  std::unique_ptr<HostFile> opened[4];
  const char* paths[4] = {kKey, kAge, kKeyBefore, kAgeBefore};
  for (int i = 0; i < 4; ++i) {
    HostResult<std::unique_ptr<HostFile>> file = files.open(paths[i], FileAccess::ReadOnly);
    EXPECT_TRUE(file.ok() && file.value());
    if (!file.ok() || !file.value()) return false;
    opened[i] = std::move(file.value());
  }
  return holdsPartOfCloseOut({*opened[0], *opened[1]}, {*opened[2], *opened[3]});
}

bool holds(const Files& books, const Files& before) {
  MemoryFileSystem memory = booksAndBefore(books, before);
  HostResult<bool> result = holds(memory);
  EXPECT_TRUE(result.ok());
  return result.ok() && result.value();
}

// The sweep's amounts with the header fields a case gives; the accounts on bucket
// records 3, 2, 7, 5 and 3, or all on bucket record 1, which takes no part.
AccountSetBuilder sweepWith(std::int16_t accounts, std::string_view buckets,
                            std::string_view period = " 2", std::string_view keyHeader = "",
                            bool accountsTakePart = true) {
  AccountSetBuilder set({.keyHeaderText = keyHeader,
                         .indexRecordCount = accounts,
                         .bucketCountText = buckets,
                         .periodText = period,
                         .flagText = "U"});
  const AccountSetBuilder sweep = testing::sweepBooks();
  for (std::size_t r = 2; r <= sweep.ageRecords(); ++r) {
    std::array<MbfDouble, 12> amounts;
    for (int s = 1; s <= 12; ++s) amounts[std::size_t(s - 1)] = sweep.amountSlot(r, s);
    set.addBucket(amounts);
  }
  for (int bucket : {3, 2, 7, 5, 3})
    set.addAccount(static_cast<std::int16_t>(accountsTakePart ? bucket : 1));
  return set;
}

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  if (at >= bytes.size()) bytes.resize(at + 1, 0);
  bytes[at] = value;
  return bytes;
}

Bytes cut(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

TEST(MixedStateTest, ABucketCountAtTheLimitGrowsTheAgeFileButNeverWritesTheHeader) {
  // The clearing runs to bucket record 32767 and the count then wraps: the AGE
  // file grows to the last record's block, and the header keeps period 2 and U.
  const AccountSetBuilder set = sweepWith(6, "32767");
  const Files before{set.keyFile(), set.ageFile()};
  const Files after = closedOut(before);
  ASSERT_EQ(after.age.size(), (std::size_t{32767} * 96 + kBlock - 1) / kBlock * kBlock);
  ASSERT_TRUE(std::equal(before.age.begin(), before.age.begin() + 96, after.age.begin()));
  AccountSetBuilder headerAfter = set;
  headerAfter.setAgeHeaderField(3, " 3");
  headerAfter.setAgeHeaderField(4, "I");
  Bytes ageWithNewHeader = after.age;
  std::copy_n(headerAfter.ageFile().begin(), 96, ageWithNewHeader.begin());

  EXPECT_TRUE(holds(after, before));
  EXPECT_TRUE(holds({after.key, before.age}, before));
  EXPECT_TRUE(holds({after.key, cut(after.age, 1000 * kBlock)}, before)) << "stopped part way";
  EXPECT_FALSE(holds({after.key, cut(after.age, 1000 * kBlock + 96)}, before))
      << "the run hands the host whole blocks";
  EXPECT_FALSE(holds({after.key, ageWithNewHeader}, before)) << "a header it never writes";
  EXPECT_FALSE(holds({after.key, withByte(after.age, 20000 * 96 + 3, 1)}, before))
      << "a slot it does not clear, far past the end of the file before";
}

TEST(MixedStateTest, AKeyFileEndingInsideABlockGrowsToTheWholeBlock) {
  const AccountSetBuilder set = testing::sweepBooks();
  const Files before{cut(set.keyFile(), std::size_t{6} * 57), set.ageFile()};
  const Files after = closedOut(before);
  ASSERT_EQ(after.key.size(), 3 * kBlock);
  EXPECT_TRUE(holds(after, before));
  EXPECT_TRUE(holds({before.key, after.age}, before));
  EXPECT_FALSE(holds({cut(after.key, 6 * 57 + 1), after.age}, before));
  EXPECT_FALSE(holds({withByte(after.key, 6 * 57 + 3, 1), after.age}, before));
}

TEST(MixedStateTest, OnlyTheRecordsTheCountsNameAreWritten) {
  // The counts name accounts 2 to 4 and bucket records 2 to 5; the files hold more.
  const AccountSetBuilder set = sweepWith(4, " 5");
  const Files before{set.keyFile(), set.ageFile()};
  const Files after = closedOut(before);
  ASSERT_TRUE(holds(after, before));
  // Slot 3 of bucket record 7 as the clearing leaves the slots it clears.
  Bytes clearedBeyond = after.age;
  std::copy_n(after.age.begin() + 96 + 16, 8, clearedBeyond.begin() + std::ptrdiff_t{6} * 96 + 16);
  ASSERT_NE(clearedBeyond, after.age);
  // Account 5's period total as the roll-up would have written it.
  const AccountSetBuilder all = sweepWith(6, " 5");
  const Bytes allClosed = closedOut({all.keyFile(), all.ageFile()}).key;
  Bytes totalBeyond = after.key;
  std::copy_n(allClosed.begin() + std::ptrdiff_t{4} * 57 + 14, 8,
              totalBeyond.begin() + std::ptrdiff_t{4} * 57 + 14);
  ASSERT_NE(totalBeyond, after.key);
  EXPECT_FALSE(holds({after.key, clearedBeyond}, before)) << "a bucket record past the count";
  EXPECT_FALSE(holds({totalBeyond, after.age}, before)) << "an account past the count";
  EXPECT_FALSE(holds({withByte(after.key, 57 + 3, 0x41), after.age}, before))
      << "the key text of account 2, before its total";
}

// Where the close-out stops before its first write, only the books before are a
// close-out stopped part way.
TEST(MixedStateTest, ACloseOutThatStopsBeforeWritingLeavesOnlyTheBooksBefore) {
  const struct {
    const char* what;
    const char* keyHeader;
    const char* buckets;
    const char* period;
  } cases[] = {
      {"a KEY header number that overflows", "99999", " 7", " 2"},
      {"a bucket count that overflows", "", "99999", " 2"},
      {"a period that overflows", "", " 7", "99999"},
      {"a period that selects no amounts", "", " 7", "-5"},
      {"a next period that selects no amounts, no account taking part", "", " 7", "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index count names three accounts past the end of the KEY file.
    const AccountSetBuilder set =
        sweepWith(9, c.buckets, c.period, c.keyHeader, std::string_view(c.period) != "-3");
    const Files before{set.keyFile(), set.ageFile()};
    const Files after = closedOut(before);
    ASSERT_EQ(after.key, before.key);
    ASSERT_EQ(after.age, before.age);
    // What a close-out of period 2 of the same amounts writes.
    const Files closed{testing::sweepBooksClosedOut().keyFile(),
                       testing::sweepBooksClosedOut().ageFile()};
    EXPECT_TRUE(holds(before, before));
    EXPECT_FALSE(holds({withByte(before.key, 57 + 14, 0x12), before.age}, before));
    EXPECT_FALSE(holds({before.key, withByte(before.age, 96 + 16, 0x12)}, before));
    EXPECT_FALSE(
        holds({before.key, withByte(before.age, before.age.size() + kBlock - 1, 0)}, before))
        << "a block more";
    EXPECT_FALSE(
        holds({withByte(before.key, before.key.size() + kBlock - 1, 0), before.age}, before))
        << "a block more";
    Bytes newHeader = before.age;
    std::copy_n(closed.age.begin(), 96, newHeader.begin());
    EXPECT_FALSE(holds({before.key, newHeader}, before));
  }
}

TEST(MixedStateTest, AFailingReadOrLengthIsAProblemNeverAVerdict) {
  const Files before{testing::sweepBooks().keyFile(), testing::sweepBooks().ageFile()};
  const Files after{testing::sweepBooksClosedOut().keyFile(),
                    testing::sweepBooksClosedOut().ageFile()};
  // Half the totals written: every account total is read back from the books before.
  Bytes half = before.key;
  std::copy_n(after.key.begin(), 4 * 57, half.begin());
  // A period without amounts: the accounts are read to see whether one takes
  // part, and the books compared whole.
  AccountSetBuilder noAmounts = testing::sweepBooks();
  noAmounts.setAgeHeaderField(3, "-5");
  const Files unchanged{noAmounts.keyFile(), noAmounts.ageFile()};
  const struct {
    const char* what;
    Files books;
    Files before;
  } cases[] = {{"half the totals", {half, after.age}, before},
               {"a period without amounts", unchanged, unchanged}};
  for (const auto& c : cases) {
    for (HostOperation operation : {HostOperation::Read, HostOperation::Length}) {
      for (int failingCall = 1;; ++failingCall) {
        SCOPED_TRACE(std::string(c.what) + ", " + hostOperationName(operation) + " " +
                     std::to_string(failingCall));
        MemoryFileSystem memory = booksAndBefore(c.books, c.before);
        FaultyFileSystem faulty(memory, Fault{operation, failingCall, EIO, false});
        HostResult<bool> result = holds(faulty);
        if (faulty.callsOf(operation) < failingCall) {
          ASSERT_TRUE(result.ok());
          EXPECT_TRUE(result.value());
          EXPECT_GT(failingCall, 4);
          break;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure().operation, operation);
        EXPECT_EQ(result.failure().errorCode, EIO);
      }
    }
  }
}

}  // namespace
}  // namespace closeout
