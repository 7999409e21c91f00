/*
 * Builds two sets of account books, each in an old and a closed-out form, and compares KEY and AGE
 * files with the sweep set. A closed-out form starts from the old builder and overwrites just the
 * period totals, the next period's slots and two header fields, so an edit to the old amounts
 * carries over. The two checks build their reference books afresh on each call and keep no state.
 */
#include "support/sweep_books.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "books/account_files.h"
#include "support/close_out_oracle.h"

namespace closeout::testing {
namespace {

// Pairs of KEY record and bucket record. Keep them in KEY order from 2: sweepBooks passes on only
// the bucket, while sweepBooksClosedOut uses the KEY number to place the total. Bucket record 3
// serves two accounts; 2 and 6 serve none.
constexpr std::pair<std::size_t, std::int16_t> kAccounts[] = {
    {2, 3}, {3, 4}, {4, 3}, {5, 7}, {6, 5}};

}  // namespace

// Both counts include record 1, so the loops start at 2; `accounts` must fit in 16 signed bits for
// the casts to keep its value.
AccountSetBuilder periodOneBooks(int accounts, int buckets, std::string_view flag) {
  AccountSetBuilder set({.indexRecordCount = static_cast<std::int16_t>(accounts),
                         .bucketCountText = std::to_string(buckets),
                         .periodText = " 1",
                         .flagText = flag});
  std::array<MbfDouble, 12> amounts{};
  amounts[0] = amount("1");
  amounts[4] = amount("2");
  amounts[8] = amount("3");
  // Slot 2 belongs to period 2, so this 5 stays out of the total and shows whether the close-out
  // cleared the slot.
  amounts[1] = amount("5");
  for (int r = 2; r <= buckets; ++r) set.addBucket(amounts);
  for (int r = 2; r <= accounts; ++r) set.addAccount(static_cast<std::int16_t>(r));
  return set;
}

AccountSetBuilder periodOneBooksClosedOut(int accounts, int buckets) {
  AccountSetBuilder set = periodOneBooks(accounts, buckets);
  // The total is 1 + 2 + 3 = 6; KEY record 2 is skipped because its bucket record is 2.
  for (int r = 3; r <= accounts; ++r) set.setPeriodTotal(std::size_t(r), amount("6"));
  for (int r = 2; r <= buckets; ++r) {
    for (int slot : {2, 6, 10}) set.setAmountSlot(std::size_t(r), slot, kClearedSlot);
  }
  set.setAgeHeaderField(3, " 2");
  set.setAgeHeaderField(4, "I");
  return set;
}

AccountSetBuilder sweepBooks() {
  AccountSetBuilder set(
      {.indexRecordCount = 6, .bucketCountText = " 7", .periodText = " 2", .flagText = "U"});
  // The order of these calls numbers the bucket records from 2. For period 2, record 3 adds up to
  // 2 + 6 + 10 = 18, and record 5 to 0.05 - 0.05 + 0 = 0.
  set.addBucketTexts(
      {"125.5", "-7.25", "1000", "0.1", "33.33", "12", "-0.75", "9", "1E-3", "0.5", "-2500", "77"});
  set.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  set.addBucketTexts({"0.004", "0.004", "0.004", "0.004", "0.01", "0.01", "0.01", "0.01",
                      "150000000", "-150000000", "-1E8", "1E8"});
  set.addBucketTexts(
      {"-0.05", "0.05", "0.05", "0.05", "-0.05", "-0.05", "-0.05", "-0.05", "0", "0", "0", "0"});
  set.addBucketTexts({"99999999", "1", "-3.5", "2E-9", "0", "0", "0", "0", "1", "1", "1", "1"});
  set.addBucketTexts({"7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "7"});
  for (const auto& [keyRecord, bucket] : kAccounts) set.addAccount(bucket);
  return set;
}

AccountSetBuilder sweepBooksClosedOut() {
  const AccountSetBuilder set = sweepBooks();
  AccountSetBuilder expected = set;
  for (const auto& [keyRecord, bucket] : kAccounts) {
    std::array<MbfDouble, 12> held;
    for (int s = 1; s <= 12; ++s)
      held[static_cast<std::size_t>(s - 1)] = set.amountSlot(std::size_t(bucket), s);
    expected.setPeriodTotal(keyRecord, expectedPeriodTotal(held, 2));
  }
  // Bucket records without an account are cleared too.
  for (std::size_t r = 2; r <= 7; ++r) {
    for (int slot : {3, 7, 11}) expected.setAmountSlot(r, slot, kClearedSlot);
  }
  expected.setAgeHeaderField(3, " 3");
  expected.setAgeHeaderField(4, "I");
  return expected;
}

bool committed(const Bytes& age) {
  const Bytes closed = sweepBooksClosedOut().ageFile();
  // The length test comes first, so a cut-off file gives false instead of a read past its end.
  return age.size() >= kAgeRecordLength &&
         std::equal(age.begin(), age.begin() + kAgeRecordLength, closed.begin());
}

std::vector<std::string> changedRecords(const Bytes& key, const Bytes& age) {
  constexpr std::size_t kBlock = 128;
  const AccountSetBuilder old = sweepBooks();
  const AccountSetBuilder closed = sweepBooksClosedOut();
  std::vector<std::string> changed;
  // A record is written block by block: each of its parts within one block is its
  // old or its new bytes, whatever the other parts are.
  auto compare = [&](const char* name, const Bytes& file, const Bytes& before, const Bytes& after,
                     std::size_t length) {
    EXPECT_EQ(file.size(), before.size()) << name;
    // The slices below use the same offsets in all three files, so they need equal sizes.
    if (file.size() != before.size() || after.size() != before.size()) return;
    for (std::size_t start = 0; start + length <= file.size(); start += length) {
      const std::size_t record = start / length + 1;
      bool differs = false;
      // Steps to the next block boundary: a record on bytes 100 to 149 would be compared as 100 to
      // 127, then 128 to 149.
      for (std::size_t part = start; part < start + length; part = (part / kBlock + 1) * kBlock) {
        const std::size_t end = std::min(start + length, (part / kBlock + 1) * kBlock);
        auto from = [&](const Bytes& bytes) {
          return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(part),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
        };
        // A part rewritten with the same bytes counts as unchanged.
        if (from(file) == from(before)) continue;
        differs = true;
        EXPECT_EQ(from(file), from(after)) << name << " record " << record << " bytes " << part
                                           << " to " << end - 1 << " are neither old nor new";
      }
      if (differs) changed.push_back(std::string(name) + " " + std::to_string(record));
    }
  };
  compare("KEY", key, old.keyFile(), closed.keyFile(), kKeyRecordLength);
  compare("AGE", age, old.ageFile(), closed.ageFile(), kAgeRecordLength);
  return changed;
}

}  // namespace closeout::testing
