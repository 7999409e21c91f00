// The books' rules against the close-out itself: for each set of the table, what
// the rules say a close-out does (whether it is due, which accounts take part,
// each period total, the next period, the slots it clears, where it stops) is
// what build/closeout does to the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "books/close_out_rules.h"
#include "books/set_rules.h"
#include "support/account_set.h"
#include "support/close_out_site.h"

namespace closeout::testing {
namespace {

// Accounts on bucket records 3, 4, 2 (no part), 5, 3 (shared) and 9 (beyond the
// AGE file), amounts the cleaning keeps, zeroes or sums to beyond the range.
AccountSetBuilder setWith(std::string_view keyHeaderText, std::int16_t accounts,
                          std::string_view buckets, std::string_view period,
                          std::string_view flag) {
  // The index record count includes the header record, so 7 covers the six accounts on KEY records
  // 2 to 7. In the same way a bucket count of 5 covers AGE records 2 to 5, the four added below.
  AccountSetBuilder builder({.keyHeaderText = keyHeaderText,
                             .indexRecordCount = accounts,
                             .bucketCountText = buckets,
                             .periodText = period,
                             .flagText = flag});
  for (int bucket : {3, 4, 2, 5, 3, 9}) builder.addAccount(static_cast<std::int16_t>(bucket));
  builder.addBucketTexts({"9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9"});
  builder.addBucketTexts(
      {"100", "200.5", "-3", "4", "0.004", "6", "7", "8", "150000000", "-0.05", "11", "12"});
  // Record 4 holds 60000000 in slots 4, 8 and 12. Each amount is kept on its own, but period 4
  // sums them to 180000000, which is beyond the range, so the total becomes zero.
  builder.addBucketTexts({"1E9", "-0.25", "0.01", "60000000", "1", "2", "3", "60000000", "-1", "-2",
                          "-3", "60000000"});
  builder.addBucketTexts({"0.05", "-0.05", "0", "-1E9", "0", "0", "0", "0", "0", "0", "0", "0"});
  return builder;
}

// Keeps the header texts, the index count and the bucket amounts but moves the accounts to bucket
// record 2, where none takes part. The roll-up then has no slots to select, so an odd period such
// as -3 gets as far as the advance and the clearing.
AccountSetBuilder withAccountsBelow3(AccountSetBuilder builder) {
  // The set is taken out first because the next statement replaces the builder, while the texts,
  // records and amounts are still needed to fill the new one.
  AccountSet set = builder.set();
  builder = AccountSetBuilder({.keyHeaderText = set.key.header.numberText.text(),
                               .indexRecordCount = set.key.header.indexRecordCount,
                               .bucketCountText = set.age.header.bucketRecordCountText.text(),
                               .periodText = set.age.header.currentPeriodText.text(),
                               .flagText = set.age.header.closeOutFlagField.text()});
  for (std::size_t i = 0; i < set.key.records.size(); ++i) builder.addAccount(2);
  for (const BucketRecord& bucket : set.age.records) builder.addBucket(bucket.amounts);
  return builder;
}

struct RulesCase {
  const char* name;
  // A function, so that a set is built when its test runs and not while the table is being
  // initialised.
  std::function<AccountSetBuilder()> set;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const RulesCase& c, std::ostream* out) { *out << c.name; }

// The counts of 32767 are there for the 16-bit counters, which step from 32767 to -32768 after the
// last record. Rows with several odd header values at once check which of them stops the run
// first.
const RulesCase kCases[] = {
    {"Period1", [] { return setWith("", 7, " 5", " 1", "U"); }},
    {"Period2", [] { return setWith("", 7, " 5", " 2", "U"); }},
    {"Period3", [] { return setWith("", 7, " 5", " 3", "U"); }},
    {"Period4WrapsTo1", [] { return setWith("", 7, " 5", " 4", "U"); }},
    {"BlankPeriodIsPeriod1", [] { return setWith("", 7, " 5", "", "U"); }},
    {"Period0IsPeriod1", [] { return setWith("", 7, " 5", "0", "U"); }},
    {"Period7RollsUpPeriod1", [] { return setWith("", 7, " 5", "7", "U"); }},
    {"Period255RollsUpPeriod1", [] { return setWith("", 7, " 5", "255", "U"); }},
    {"Period2Point5ReadsAs3", [] { return setWith("", 7, " 5", "2.5", "U"); }},
    {"FewerAccountsThanRecords", [] { return setWith("", 3, " 3", " 2", "U"); }},
    {"LowerCaseFlagIsNotDue", [] { return setWith("", 7, " 5", " 2", "u"); }},
    {"CloseOutDone", [] { return setWith("", 7, " 5", " 2", "I"); }},
    {"PeriodBelow0", [] { return setWith("", 7, " 5", "-1", "U"); }},
    {"PeriodAbove255", [] { return setWith("", 7, " 5", "256", "U"); }},
    {"PeriodBelow0NoAccountTakingPart",
     [] { return withAccountsBelow3(setWith("", 7, " 5", "-1", "U")); }},
    {"PeriodBelowMinus1NoAccountTakingPart",
     [] { return withAccountsBelow3(setWith("", 7, " 5", "-3", "U")); }},
    {"PeriodBelowMinus1NothingToClear",
     [] { return withAccountsBelow3(setWith("", 7, " 1", "-3", "U")); }},
    {"PeriodAbove255NoAccountTakingPart",
     [] { return withAccountsBelow3(setWith("", 7, " 5", "300", "U")); }},
    {"PeriodBelow0NotDue", [] { return setWith("", 7, " 5", "-1", "I"); }},
    {"KeyHeaderNumberOverflows", [] { return setWith("99999", 7, " 5", " 2", "U"); }},
    {"KeyHeaderNumberOverflowsNotDue", [] { return setWith("40000", 7, " 5", " 2", "I"); }},
    {"BucketCountOverflows", [] { return setWith("", 7, "99999", " 2", "U"); }},
    {"PeriodOverflows", [] { return setWith("", 7, " 5", "1E39", "U"); }},
    {"IndexCountWraps", [] { return setWith("", 32767, " 5", " 2", "U"); }},
    {"BucketCountWraps", [] { return setWith("", 7, "32767", " 2", "U"); }},
    {"IndexCountWrapsNotDue", [] { return setWith("", 32767, "32767", " 2", "I"); }},
    {"PeriodStopsBeforeTheCounterWraps", [] { return setWith("", 32767, " 5", "-1", "U"); }},
    {"CounterWrapsBeforeTheClearing",
     [] { return withAccountsBelow3(setWith("", 32767, " 5", "-3", "U")); }},
    {"KeyHeaderFirst", [] { return setWith("99999", 7, "99999", "-1", "U"); }},
};

// "error N at step S" of the close-out's error line, or "" when it has none.
std::string stopOnTheScreen(const std::string& screen) {
  // Takes any run of spaces around the numbers: "ERROR No.  53  AT LINE No.  30" gives "error 53
  // at step 30", the form that is compared with runStopText.
  static const std::regex kLine("ERROR No\\. +([0-9]+) +AT LINE No\\. +([0-9]+)");
  std::smatch match;
  if (!std::regex_search(screen, match, kLine)) return "";
  return "error " + match[1].str() + " at step " + match[2].str();
}

// A bucket record beyond the end of the AGE file, such as record 9 of setWith, has no record to
// read and counts as default amounts.
MbfDouble amountOf(const AccountSet& set, std::int16_t bucket, int slot) {
  const BucketRecord* record = set.age.record(bucket);
  return record ? record->amount(slot) : MbfDouble{};
}

// Works out the expected KEY records from the amounts held before the run, because the run may
// since have cleared the slots it summed. An account that is not visited or takes no part must
// come back unchanged.
void expectRolledUp(const AccountSet& before, const AccountSet& after, std::int16_t period) {
  // May be empty for a period without slots. That matters only once an account takes part, so it
  // is asserted inside the loop and not here.
  const std::optional<PeriodSlots> selected = selectPeriodSlots(periodOfRollUp(period));
  for (std::size_t i = 0; i < before.key.records.size(); ++i) {
    SCOPED_TRACE("KEY record " + std::to_string(i + kFirstAccountRecord));
    const AccountRecord& account = before.key.records[i];
    AccountRecord expected = account;
    // With an index record count of 3 only KEY records 2 and 3 are visited, and the other four
    // accounts keep their old totals.
    if (i < accountsVisited(before.key) && account.takesPart()) {
      BucketAmounts amounts;
      for (int slot = 1; slot <= kAgeFields; ++slot) {
        amounts[static_cast<std::size_t>(slot - 1)] =
            amountOf(before, account.bucketRecordNumber, slot);
      }
      ASSERT_TRUE(selected);
      const NumberResult<MbfDouble> total = periodTotal(amounts, *selected);
      ASSERT_FALSE(total.overflow);
      expected.periodTotal = total.value;
    }
    // Guards the index below: a KEY file that came back shorter fails here instead of being read
    // past its end.
    ASSERT_LT(i, after.key.records.size());
    EXPECT_EQ(after.key.records[i], expected);
  }
}

void expectAdvanced(const AccountSet& before, const AccountSet& after, std::int16_t period) {
  // The period follows from the number in the header, not from the slots that were summed: 4 wraps
  // to 1, and 7 sums the slots of period 1 but is followed by 1, not 2.
  const std::int16_t next = nextPeriod(periodOfRollUp(period));
  EXPECT_EQ(readCurrentPeriod(after.age.header.currentPeriodText.text()).value, next);
  EXPECT_FALSE(after.age.header.closeOutDue());
  EXPECT_EQ(after.age.header.closeOutFlag(), static_cast<std::uint8_t>(kCloseOutDone[0]));

  // Dereferenced without a check because the caller returns early when the rules report a stop, as
  // they must for a count that is no 16-bit integer.
  const std::int16_t buckets =
      *readBucketRecordCount(before.age.header.bucketRecordCountText.text()).value;
  const std::size_t cleared = bucketRecordsVisited(before.age, buckets);
  for (std::size_t i = 0; i < before.age.records.size(); ++i) {
    SCOPED_TRACE("AGE record " + std::to_string(i + kFirstBucketRecord));
    BucketRecord expected = before.age.records[i];
    if (i < cleared) {
      // Selected only for a record that is cleared: after period -3 the next period has no slots,
      // which does no harm when the bucket count of 1 leaves nothing to clear.
      const std::optional<PeriodSlots> selected = selectPeriodSlots(next);
      ASSERT_TRUE(selected);
      for (int slot : selected->slots) expected.amount(slot) = kZeroCleared;
    }
    ASSERT_LT(i, after.age.records.size());
    EXPECT_EQ(after.age.records[i], expected);
  }
}

class CloseOutRules : public ::testing::TestWithParam<RulesCase> {};

TEST_P(CloseOutRules, AreWhatTheCloseOutDoes) {
  CloseOutSite site;
  const AccountSetBuilder builder = GetParam().set();
  site.put(builder);
  // Read back from the files before the run, so the rules judge the same bytes that the program is
  // about to open.
  const AccountSet before = readAccountSetIn(site.books(), "ACME");
  const ProcessResult run = site.run();
  const AccountSet after = readAccountSetIn(site.books(), "ACME");

  const std::optional<RunStop> stop = closeOutStop(before);
  EXPECT_EQ(stopOnTheScreen(run.output), stop ? runStopText(*stop) : "") << run.output;
  EXPECT_EQ(run.status, stop ? 1 : 0) << run.output;
  // After a stop only the error line and the status are compared; the books may be partly written
  // by then.
  if (stop) return;

  const HeaderNumbers numbers = headerNumbers(before);
  ASSERT_TRUE(numbers.currentPeriod.value);
  if (!before.age.header.closeOutDue()) {
    EXPECT_EQ(keyFileBytes(after.key), keyFileBytes(before.key));
    EXPECT_EQ(ageFileBytes(after.age), ageFileBytes(before.age));
    return;
  }
  expectRolledUp(before, after, *numbers.currentPeriod.value);
  expectAdvanced(before, after, *numbers.currentPeriod.value);
}

INSTANTIATE_TEST_SUITE_P(Sets, CloseOutRules, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
