#include "run/balance_roll_up.h"

#include <array>
#include <compare>

#include "books/account_files.h"
#include "run/run.h"
#include "run/zeros.h"

namespace closeout {
namespace {

// The single nearest to 0.01, widened, and its negation: amounts strictly
// between them are noise.
constexpr MbfDouble kUpperNearZero{{0x00, 0x00, 0x00, 0x00, 0x0a, 0xd7, 0x23, 0x7a}};
constexpr MbfDouble kLowerNearZero{{0x00, 0x00, 0x00, 0x00, 0x0a, 0xd7, 0xa3, 0x7a}};
// Amounts beyond +-1E8 are not plausible.
constexpr MbfDouble kUpperPlausible{{0x00, 0x00, 0x00, 0x00, 0x20, 0xbc, 0x3e, 0x9b}};
constexpr MbfDouble kLowerPlausible{{0x00, 0x00, 0x00, 0x00, 0x20, 0xbc, 0xbe, 0x9b}};

bool below(MbfDouble x, MbfDouble bound) { return std::is_lt(MbfDouble::compare(x, bound)); }
bool above(MbfDouble x, MbfDouble bound) { return std::is_gt(MbfDouble::compare(x, bound)); }
bool nearZero(MbfDouble x) { return above(x, kLowerNearZero) && below(x, kUpperNearZero); }

using Amounts = std::array<MbfDouble, AgeRecord::kAmountSlots>;

// The array index of a slot or period number, which counts from 1.
std::size_t index(int numberFrom1) { return static_cast<std::size_t>(numberFrom1 - 1); }

// Steps 1000 to 1330: every slot's range check runs before any near-zero check.
void cleanAmounts(Run& run, Amounts& amounts) {
  for (std::size_t s = 0; s < amounts.size(); ++s) {
    run.enter(step::kRangeCleaning[s]);
    if (below(amounts[s], kLowerPlausible)) {
      amounts[s] = kZeroBelowRange;
    } else if (above(amounts[s], kUpperPlausible)) {
      amounts[s] = kZeroAboveRange;
    }
  }
  for (std::size_t s = 0; s < amounts.size(); ++s) {
    run.enter(step::kNearZeroCleaning[s]);
    if (nearZero(amounts[s])) amounts[s] = kZeroNearZero;
  }
  run.enter(step::kEndOfCleaning);
}

MbfDouble cleanedTotal(Run& run, MbfDouble total) {
  run.enter(step::kCleanTotalNearZero);
  if (nearZero(total)) total = kZeroNearZero;
  run.enter(step::kCleanTotalBelowRange);
  if (below(total, kLowerPlausible)) total = kZeroBelowRange;
  run.enter(step::kCleanTotalAboveRange);
  if (above(total, kUpperPlausible)) total = kZeroAboveRange;
  return total;
}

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
  const std::int16_t lastAccount = run.state().indexRecordCount;
  Amounts amounts;

  // A 16-bit counter: past 32767 it wraps to -32768, whose read fails.
  for (std::int16_t i = kFirstAccountRecord; i <= lastAccount;
       i = static_cast<std::int16_t>(i + 1)) {
    run.enter(step::kReadAccount);
    run.atRecord(i);
    keyFile.readRecord(i);
    const std::int16_t bucket = key.bucketRecordNumber();
    if (bucket >= kFirstAccountBucket) {
      run.enter(step::kReadBucketFirstSlots);
      run.atRecord(bucket);
      ageFile.readRecord(bucket);
      for (int slot = 1; slot <= 4; ++slot) amounts[index(slot)] = age.amount(slot);
      run.enter(step::kLoadBucketOtherSlots);
      for (int slot = 5; slot <= 12; ++slot) amounts[index(slot)] = age.amount(slot);

      run.enter(step::kCleanAmounts);
      cleanAmounts(run, amounts);

      run.enter(step::kSelectPeriodSlots);
      const PeriodSlots selected = periodSlots(run.state().currentPeriod);
      run.enter(step::kSumPeriod[index(selected.period)]);
      MbfDouble total = orOverflow(
          MbfDouble::add(amounts[index(selected.slots[0])], amounts[index(selected.slots[1])]));
      total = orOverflow(MbfDouble::add(total, amounts[index(selected.slots[2])]));

      total = cleanedTotal(run, total);
      run.enter(step::kStoreTotal);
      key.storePeriodTotal(total);
      run.enter(step::kWriteAccount);
      run.atRecord(i);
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
