/*
 * Gives each participating account a fresh period total, taken from its bucket record in the age
 * file and stored in its key record. The loop walks the key file in record order; for each account
 * the two shared record buffers are filled, the slots chosen by the current period are summed, and
 * the key record is written back. Each step is entered before its work begins.
 */
#include "run/balance_roll_up.h"

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "run/run.h"

namespace closeout {
namespace {

// The array index of a slot, which counts from 1.
std::size_t slotIndex(int slot) { return static_cast<std::size_t>(slot - 1); }

void printMark(Console& console, std::string_view mark, ItemSeparator separator) {
  console.beginScreenPrint();
  console.printText(mark, separator);
}

}  // namespace

void rollUpBalances(Run& run) {
  run.enter(step::kStartRollUp);
  RecordFile& keyFile = run.keyFile();
  RecordFile& ageFile = run.ageFile();
  KeyRecord& key = run.key();
  AgeRecord& age = run.age();
  // Taken once, so the bound stays fixed during the loop; below kFirstAccountRecord no account is
  // read and just the closing mark is printed.
  const std::int16_t lastAccount = run.state().indexRecordCount;
  BucketAmounts amounts;

  // A 16-bit counter: past 32767 it wraps to -32768, whose read fails.
  for (std::int16_t i = kFirstAccountRecord; i <= lastAccount;
       i = static_cast<std::int16_t>(i + 1)) {
    run.enter(step::kReadAccount);
    run.atRecord(i);
    keyFile.readRecord(i);
    const std::int16_t bucket = key.bucketRecordNumber();
    // An account that fails this test is neither rewritten nor counted, yet still gets its mark.
    if (takesPart(bucket)) {
      run.enter(step::kReadBucketFirstSlots);
      run.atRecord(bucket);
      ageFile.readRecord(bucket);
      // amounts outlives each pass, so these two loops together must overwrite slots 1 to
      // kAgeFields.
      for (int slot = 1; slot <= kPeriods; ++slot) amounts[slotIndex(slot)] = age.amount(slot);
      run.enter(step::kLoadBucketOtherSlots);
      for (int slot = kPeriods + 1; slot <= kAgeFields; ++slot) {
        amounts[slotIndex(slot)] = age.amount(slot);
      }

      // The cleaning of the amounts and of their sum cannot fail: it is part of
      // the period total.
      run.enter(step::kCleanAmounts);
      run.enter(step::kSelectPeriodSlots);
      const PeriodSlots selected = periodSlots(run.state().currentPeriod);
      // Periods count from 1: period 1 enters kSumPeriod[0].
      run.enter(step::kSumPeriod[static_cast<std::size_t>(selected.period - 1)]);
      const MbfDouble total = orOverflow(periodTotal(amounts, selected));

      run.enter(step::kStoreTotal);
      // The position still names the bucket record, so it returns to the account.
      run.atRecord(i);
      key.storePeriodTotal(total);
      run.enter(step::kWriteAccount);
      keyFile.writeRecord(i);
      ++run.state().accountsRolledUp;
    }
    run.enter(step::kAccountMark);
    printMark(run.console(), " * ", ItemSeparator::None);
  }
  run.enter(step::kAccountMark);
  printMark(run.console(), " ", ItemSeparator::NewLine);
}

}  // namespace closeout
