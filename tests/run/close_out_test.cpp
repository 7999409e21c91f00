// Close-outs of real account sets by build/closeout, checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/account_set.h"
#include "support/close_out_oracle.h"
#include "support/close_out_site.h"
#include "support/exact_number.h"
#include "support/process.h"
#include "support/tmux_session.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::amount;
using testing::Bytes;
using testing::doubleFromHex;
using testing::expectedPeriodTotal;
using testing::hexOf;
using testing::kClearedSlot;
using testing::readBytes;

using Amounts = std::array<MbfDouble, 12>;

// Slot s of the AGE record is element s - 1 of the array.
Amounts amounts(const std::array<std::string_view, 12>& texts) {
  Amounts values;
  for (std::size_t s = 0; s < texts.size(); ++s) values[s] = amount(texts[s]);
  return values;
}

// The periods have different sums, so a roll-up of the wrong one shows: period 2 adds -7.25, 12
// and 0.5 to 5.25, period 3 adds 1000, -0.75 and -2500 to -1500.75.
const Amounts kOrdinary = amounts(
    {"125.5", "-7.25", "1000", "0.1", "33.33", "12", "-0.75", "9", "1E-3", "0.5", "-2500", "77"});

// What the AGE file holds after a close-out that makes `newPeriod` current.
AccountSetBuilder afterAdvance(AccountSetBuilder set, int newPeriod, std::int16_t bucketCount,
                               std::string_view periodText) {
  // The set came in by value, so the caller's copy still holds the books as they were before the
  // run.
  set.setAgeHeaderField(3, periodText);
  set.setAgeHeaderField(4, "I");
  // Record 1 is the header. The clearing ends at the bucket record count or at the end of the
  // file, whichever comes first.
  for (std::size_t r = 2; r <= set.ageRecords() && r <= std::size_t(bucketCount); ++r) {
    // A period owns three slots, four apart: new period 2 clears slots 2, 6 and 10.
    for (int group = 0; group < 3; ++group)
      set.setAmountSlot(r, newPeriod + 4 * group, kClearedSlot);
  }
  return set;
}

class CloseOutTest : public ::testing::Test {
 protected:
  // Comes with its hand-off files in place, so a test with a single run need not write them. A
  // finished run deletes FILENAME, so a further run in the same test needs writeHandOffFiles
  // first.
  testing::CloseOutSite site;
};

TEST_F(CloseOutTest, DueCloseOutRollsUpEveryAccountAndAdvancesThePeriod) {
  // The summed and the new period are given separately because one does not follow from the other:
  // "7" sums period 1 and goes on to 1, while " 1" sums period 1 and goes on to 2. "2.4" reads as
  // 2 and "&H3" as hexadecimal 3.
  struct Case {
    std::string periodText;
    int summedPeriod;
    int newPeriod;
    std::string newPeriodText;
  } cases[] = {
      {" 1", 1, 2, " 2"},  {" 2", 2, 3, " 3"},  {"3", 3, 4, " 4"}, {" 4", 4, 1, " 1"},
      {"", 1, 2, " 2"},    {" 0", 1, 2, " 2"},  {"7", 1, 1, " 1"}, {"255", 1, 1, " 1"},
      {"2.4", 2, 3, " 3"}, {"&H3", 3, 4, " 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("period text '" + c.periodText + "'");
    // Six index records are the header and five accounts. The bucket count of 5 makes record 5 the
    // last one cleared, so record 6 must keep its amounts.
    AccountSetBuilder set({.keyHeaderText = "0",
                           .indexRecordCount = 6,
                           .bucketCountText = " 5",
                           .periodText = c.periodText,
                           .flagText = "U"});
    set.addBucket(kOrdinary);  // record 2: no account may use it, but it is cleared
    set.addBucket(kOrdinary);
    set.addBucket(amounts(
        {"0.05", "0.05", "0.05", "0.05", "-0.05", "-0.05", "-0.05", "-0.05", "0", "0", "0", "0"}));
    // For period 1 this record gives 0.01: slot 1 holds 0.004, which is too small and counts as
    // zero, slot 5 holds 0.01, and the 150000000 in slot 9 is too large and counts as zero too.
    set.addBucket(amounts({"0.004", "0.004", "0.004", "0.004", "0.01", "0.01", "0.01", "0.01",
                           "150000000", "-150000000", "-1E8", "1E8"}));
    set.addBucket(kOrdinary);  // record 6: beyond the bucket record count
    set.addAccount(3);
    set.addAccount(2);  // skipped: buckets 1 and 2 hold no account
    set.addAccount(4);
    set.addAccount(3);  // shares its bucket record with the first account
    set.addAccount(5);
    site.writeHandOffFiles();
    site.put(set);

    testing::ProcessResult result = site.run();
    EXPECT_EQ(result.status, 0) << result.output;

    AccountSetBuilder expected = set;
    // Pairs of KEY record and bucket record. KEY record 3 is left out because its account is on
    // bucket record 2, so its stored total must not change.
    const std::pair<std::size_t, std::size_t> rolled[] = {{2, 3}, {4, 4}, {5, 3}, {6, 5}};
    for (auto [keyRecord, bucket] : rolled) {
      Amounts held;
      // Read from the set before the run, not from the expected one: with period text "7" the
      // slots that are summed are the same slots 1, 5 and 9 that the advance then clears.
      for (int s = 1; s <= 12; ++s)
        held[static_cast<std::size_t>(s - 1)] = set.amountSlot(bucket, s);
      expected.setPeriodTotal(keyRecord, expectedPeriodTotal(held, c.summedPeriod));
    }
    expected = afterAdvance(expected, c.newPeriod, 5, c.newPeriodText);
    EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), expected.ageFile());
    EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));
  }
}

TEST_F(CloseOutTest, TotalsFollowTheCleaningRules) {
  // Period 1 sums slots 1, 5 and 9; the expected bytes are worked out by hand.
  struct Case {
    std::array<std::string_view, 3> slots;
    // Compared as bytes because zero has more than one form here. A last byte of 0, the exponent,
    // makes the number zero whatever the others hold, so "23 00", "3e 00" and "be 00" are equal as
    // numbers but not in the file.
    std::string total;  // bytes of the stored total
  } cases[] = {
      {{"0.05", "-0.05", "0"}, "00 00 00 00 00 00 23 00"},
      {{"0.004", "1", "0"}, "00 00 00 00 00 00 00 81"},
      {{"0.01", "0", "0"}, hexOf(amount("0.01"))},
      {{"150000000", "5", "0"}, "00 00 00 00 00 00 20 83"},
      {{"60000000", "60000000", "60000000"}, "00 00 00 00 00 00 3e 00"},
      {{"-60000000", "-60000000", "-60000000"}, "00 00 00 00 00 00 be 00"},
      {{"100000000", "0", "0"}, "00 00 00 00 20 bc 3e 9b"},
      {{"1", "-1", "0.02"}, hexOf(amount("0.02"))},
      {{"0.1", "0.2", "0.3"},
       hexOf(*testing::exactRoundToDouble(
           testing::exactValue(*testing::exactRoundToDouble(testing::exactValue(amount("0.1")) +
                                                            testing::exactValue(amount("0.2")))) +
           testing::exactValue(amount("0.3"))))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slots[0]) + " " + std::string(c.slots[1]) + " " +
                 std::string(c.slots[2]));
    // One account on bucket record 3, so that a single total comes out; record 2 is only there to
    // put the tested record in its place.
    AccountSetBuilder set(
        {.indexRecordCount = 2, .bucketCountText = " 3", .periodText = " 1", .flagText = "U"});
    set.addBucket(kOrdinary);
    Amounts held = kOrdinary;
    // Elements 0, 4 and 8 are slots 1, 5 and 9; the other nine keep ordinary amounts that must not
    // leak into the total.
    held[0] = amount(c.slots[0]);
    held[4] = amount(c.slots[1]);
    held[8] = amount(c.slots[2]);
    set.addBucket(held);
    set.addAccount(3);
    site.writeHandOffFiles();
    site.put(set);
    site.run();
    // The first account is KEY record 2, element 0 of the records.
    const MbfDouble total =
        testing::readAccountSetIn(site.books(), "ACME").key.records[0].periodTotal;
    EXPECT_EQ(hexOf(total), c.total);
    // Holds the oracle to the bytes worked out by hand, since the other tests take their expected
    // totals from it.
    EXPECT_EQ(hexOf(total), hexOf(expectedPeriodTotal(held, 1)));
  }
}

TEST_F(CloseOutTest, TranscriptShowsEveryBannerAndProgressMark) {
  AccountSetBuilder set(
      {.indexRecordCount = 4, .bucketCountText = " 4", .periodText = " 3", .flagText = "U"});
  set.addBucket(kOrdinary);
  set.addBucket(kOrdinary);
  set.addBucket(kOrdinary);
  set.addAccount(3);
  // Bucket record 1 is the AGE header and holds no account, so this one is passed over, yet it
  // still prints its mark.
  set.addAccount(1);
  set.addAccount(4);
  site.put(set);
  testing::ProcessResult result = site.run();
  EXPECT_EQ(result.status, 0);
  // Three accounts (one skipped, still marked), three bucket records cleared.
  EXPECT_EQ(result.output,
            "                            *** Working ***\n"
            " \n"
            " *  *  *  \n"
            " \n"
            "              -- Please Wait, Working --\n"
            "- - -  \n"
            "              *** Done ***\n"
            "\n");
}

TEST_F(CloseOutTest, LogReaderThatGoesAwayDoesNotStopTheRun) {
  // With 2000 accounts and 2000 bucket records the run goes on printing marks long after the
  // reader has ended.
  AccountSetBuilder set(
      {.indexRecordCount = 2001, .bucketCountText = "2001", .periodText = " 1", .flagText = "U"});
  // Period 1 adds slots 1, 5 and 9: 1 + 2 + 3 = 6, the total expected for each account below.
  const Amounts ones = amounts({"1", "0", "0", "0", "2", "0", "0", "0", "3", "0", "0", "0"});
  for (int r = 2; r <= 2001; ++r) set.addBucket(ones);
  for (int r = 2; r <= 2001; ++r) set.addAccount(3);
  site.put(set);
  // The reader ends at once; every progress mark after that meets a closed pipe.
  testing::ProcessResult result = testing::runProcess(
      "/bin/sh", {"-c", testing::TmuxSession::quote(CLOSEOUT_BINARY) + " | true"}, site.work(),
      {{"CLOSEOUT_DRIVE_B", site.books().string()}});
  // The shell returns the status of the last command in the pipe, which is true and not the
  // close-out. What shows that the run got to its end is the bytes of both files and the KORVAN
  // record.
  EXPECT_EQ(result.status, 0) << result.output;
  AccountSetBuilder expected = set;
  for (std::size_t r = 2; r <= 2001; ++r) expected.setPeriodTotal(r, amount("6"));
  EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), afterAdvance(expected, 2, 2001, " 2").ageFile());
  EXPECT_NE(site.korvanRecord().find("started"), std::string::npos);
}

TEST_F(CloseOutTest, BucketRecordBeyondTheEndOfTheAgeFileGivesAZeroTotal) {
  AccountSetBuilder set(
      {.indexRecordCount = 2, .bucketCountText = " 1", .periodText = " 1", .flagText = "U"});
  // The AGE file has nothing but its header, so record 40 does not exist. The run must treat it as
  // holding no amounts instead of stopping.
  set.addAccount(40);
  site.put(set);
  site.run();
  // With a bucket count of 1 there is no record to clear, so the advance changes the header alone.
  AccountSetBuilder expected = afterAdvance(set, 2, 1, " 2");
  // The cleaned zero, not eight zero bytes: the total goes through the same cleaning as any other
  // sum, and that leaves 23 in the byte before the exponent.
  expected.setPeriodTotal(2, doubleFromHex("00 00 00 00 00 00 23 00"));
  EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), expected.ageFile());
}

TEST_F(CloseOutTest, NoCloseOutDueLeavesTheBooksAsTheyWere) {
  // Only a capital U as the first byte makes a close-out due; in " U" the first byte is a space.
  for (std::string flag : {"I", "u", " U", "", "\x00"}) {
    SCOPED_TRACE("flag '" + flag + "'");
    AccountSetBuilder set(
        {.indexRecordCount = 3, .bucketCountText = " 3", .periodText = " 2", .flagText = flag});
    set.addBucket(kOrdinary);
    set.addBucket(kOrdinary);
    set.addAccount(3);
    set.addAccount(3);
    site.writeHandOffFiles();
    site.put(set);
    testing::ProcessResult result = site.run();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readBytes(site.keyPath()), set.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), set.ageFile());
    // The run still counts as finished, so FILENAME is used up although the books were not
    // touched.
    EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));
  }
}

TEST_F(CloseOutTest, OnlyTheFirstByteOfTheFlagCounts) {
  // Without accounts or bucket records the header is the one thing that can change, which leaves
  // the flag as the only point tested.
  AccountSetBuilder set(
      {.indexRecordCount = 1, .bucketCountText = " 1", .periodText = " 1", .flagText = "Ux7"});
  site.put(set);
  site.run();
  EXPECT_EQ(readBytes(site.agePath()), afterAdvance(set, 2, 1, " 2").ageFile());
}

// Every name under the directory, with the size of each file, "/" after a directory.
std::vector<std::string> listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    std::string name = fs::relative(entry.path(), directory).string();
    // The size shows a file that grew or shrank, not one overwritten at the same length.
    name += entry.is_directory() ? "/" : " " + std::to_string(entry.file_size());
    names.push_back(name);
  }
  // Directory iteration has no fixed order, so two listings can be compared only once they are
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// A base name that names no set on an existing drive: error 53 at step 30, and
// nothing created, written or deleted anywhere (FILENAME stays for the next try);
// the hint names both paths looked for and the sets that are on the drive.
TEST_F(CloseOutTest, AMistypedSetNameIsRefusedAndCreatesNothing) {
  AccountSetBuilder set(
      {.indexRecordCount = 1, .bucketCountText = " 1", .periodText = " 1", .flagText = "U"});
  set.addBucket(kOrdinary);
  // The sets are written as BRIX, ACME but listed as ACME, BRIX, so the hint must sort them. Of
  // twelve sets it names ten and ends with "and more".
  struct Case {
    std::string name;
    std::vector<std::string> sets;  // written on drive B before the run
    std::string listed;             // how the hint ends
  } cases[] = {
      {"no set on the drive", {}, "(no set is on drive B)"},
      {"two sets", {"BRIX", "ACME"}, "(sets on drive B: ACME, BRIX)"},
      {"twelve sets",
       {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12"},
       "(sets on drive B: S01, S02, S03, S04, S05, S06, S07, S08, S09, S10, and more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty drive, or the sets of the case before would show up in the
    // hint.
    fs::remove_all(site.books());
    fs::create_directory(site.books());
    for (const std::string& base : c.sets) set.write(site.books(), base);
    // Half a set is no set, and another user's lock directory stays as it is.
    testing::writeBytes(site.books() / "LONE.KEY", set.keyFile());
    fs::create_directories(site.books() / ".closeout" / "BRIX");
    site.writeHandOffFiles("ACMF");
    // Taken once the hand-off files, sets and lock directory are in place, so that a later
    // difference can come only from the run.
    const std::vector<std::string> before = listing(site.work());

    const testing::ProcessResult result = site.run();

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.find("*** Done ***"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("  *** ERROR No.  53  AT LINE No.  30  ***"), std::string::npos)
        << result.output;
    // FILENAME is part of this listing, so its deletion would show here as well.
    EXPECT_EQ(listing(site.work()), before);
    const std::string books = site.books().string();
    std::string expected =
        "closeout: error 53 (File not found) at step 30, opening the KEY file: B:ACMF.KEY\n"
        "closeout: hint: B:ACMF.KEY (";
    expected += books;
    expected += "/ACMF.KEY) and B:ACMF.AGE (";
    expected += books;
    expected +=
        "/ACMF.AGE) are not there, and nothing was created, written or deleted: name "
        "a set that is on drive B in FILENAME and run again ";
    expected += c.listed;
    expected += "\n";
    EXPECT_EQ(result.errors, expected);
    // An empty record means that KORVAN was not started: a refused run must not hand over.
    EXPECT_EQ(site.korvanRecord(), "");
  }
}

TEST_F(CloseOutTest, OddPeriodsWithoutAccountsToSum) {
  // No account reaches the slot selection, so only the advance sees the period.
  AccountSetBuilder minusOne(
      {.indexRecordCount = 1, .bucketCountText = " 3", .periodText = "-1", .flagText = "U"});
  minusOne.addBucket(kOrdinary);
  minusOne.addBucket(kOrdinary);
  site.put(minusOne);
  site.run();
  // Period -1 is followed by 0. The header says " 0", but period 0 uses the slots of period 1, so
  // slots 1, 5 and 9 are the ones cleared.
  EXPECT_EQ(readBytes(site.agePath()), afterAdvance(minusOne, 1, 3, " 0").ageFile());

  // -2 stays negative after the advance: the first bucket record fails with 5 at
  // step 253, before the header is written.
  AccountSetBuilder minusTwo(
      {.indexRecordCount = 1, .bucketCountText = " 3", .periodText = "-2", .flagText = "U"});
  minusTwo.addBucket(kOrdinary);
  minusTwo.addBucket(kOrdinary);
  // The first run finished and deleted FILENAME, so it has to be there again before the second can
  // start.
  site.writeHandOffFiles();
  site.put(minusTwo);
  testing::ProcessResult result = site.run();
  EXPECT_EQ(result.status, 1);
  // The whole file is compared, so this also shows that no bucket record was cleared before the
  // error.
  EXPECT_EQ(readBytes(site.agePath()), minusTwo.ageFile());
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
}

TEST_F(CloseOutTest, HeaderNumbersThatAreNo16BitIntegersStopTheRunBeforeAnyWrite) {
  // Each row has one number that does not fit, and the others are good. 40000 and 99999 are above
  // 32767, 1E39 is far beyond it, and 32767.5 rounds up to 32768, one too many.
  struct Case {
    std::string keyField1, bucketCount, period;
  } cases[] = {{"0", " 3", "99999"},
               {"0", "40000", " 1"},
               {"40000", " 3", " 1"},
               {"1E39", " 3", " 1"},
               {"0", "32767.5", " 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyField1 + "/" + c.bucketCount + "/" + c.period);
    AccountSetBuilder set({.keyHeaderText = c.keyField1,
                           .indexRecordCount = 2,
                           .bucketCountText = c.bucketCount,
                           .periodText = c.period,
                           .flagText = "U"});
    set.addBucket(kOrdinary);
    set.addBucket(kOrdinary);
    // An account that takes part, so a roll-up that began in spite of the bad header would change
    // the KEY file.
    set.addAccount(3);
    site.writeHandOffFiles();
    site.put(set);
    testing::ProcessResult result = site.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readBytes(site.keyPath()), set.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), set.ageFile());
    EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
  }
}

TEST_F(CloseOutTest, SixteenBitCountersWrapAfter32767) {
  // The largest set the counters allow, and one more: at 32767 the counter wraps
  // to -32768 after the last record, and that read fails with 5.
  for (std::int16_t count : {std::int16_t{32766}, std::int16_t{32767}}) {
    SCOPED_TRACE(count);
    AccountSetBuilder set({.indexRecordCount = count,
                           .bucketCountText = std::to_string(count),
                           .periodText = " 1",
                           .flagText = "U"});
    const Amounts ones = amounts({"1", "0", "0", "0", "2", "0", "0", "0", "3", "0", "0", "0"});
    // The loop variable is an int on purpose: a 16-bit one could never exceed a count of 32767,
    // and the loop would not end.
    for (int r = 2; r <= count; ++r) set.addBucket(ones);
    for (int r = 2; r <= count; ++r) set.addAccount(3);
    site.writeHandOffFiles();
    site.put(set);
    testing::ProcessResult result = site.run();
    EXPECT_EQ(result.status, count == 32767 ? 1 : 0);
    AccountSetBuilder expected = set;
    for (std::size_t r = 2; r <= std::size_t(count); ++r) {
      expected.setPeriodTotal(r, amount("6"));
    }
    // Holds for both counts: the counter wraps only after the last account, so even the failing
    // run has written each total.
    EXPECT_EQ(readBytes(site.keyPath()), expected.keyFile());
    if (count == 32766) {
      EXPECT_EQ(readBytes(site.agePath()), afterAdvance(expected, 2, count, " 2").ageFile());
    } else {
      EXPECT_EQ(readBytes(site.agePath()), set.ageFile());  // the roll-up failed first
    }
  }
}

TEST_F(CloseOutTest, BucketCounterWrapsAfter32767) {
  // An index record count of 1 means no accounts, so the roll-up has nothing to count and the
  // bucket counter is the one that wraps.
  AccountSetBuilder set(
      {.indexRecordCount = 1, .bucketCountText = "32767", .periodText = " 1", .flagText = "U"});
  for (int r = 2; r <= 32767; ++r) set.addBucket(kOrdinary);
  site.put(set);
  testing::ProcessResult result = site.run();
  EXPECT_EQ(result.status, 1);
  // Every record is cleared, but the run failed before its commit point: the
  // header still shows the close-out due in the old period.
  AccountSetBuilder expected = afterAdvance(set, 2, 32767, " 2");
  // The helper also writes the new header, so the old period and flag are put back here while the
  // cleared slots stay.
  expected.setAgeHeaderField(3, " 1");
  expected.setAgeHeaderField(4, "U");
  EXPECT_EQ(readBytes(site.agePath()), expected.ageFile());
}

}  // namespace
}  // namespace closeout
