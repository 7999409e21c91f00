#include "run/period_advance.h"

#include "books/account_files.h"
#include "numbers/mbf_single.h"
#include "numbers/number_text.h"
#include "run/run.h"
#include "run/zeros.h"

namespace closeout {
namespace {

constexpr int kLastPeriod = 4;

}  // namespace

void advancePeriod(Run& run) {
  RunState& state = run.state();
  RecordFile& ageFile = run.ageFile();
  AgeRecord& age = run.age();
  Console& console = run.console();

  run.enter(step::kAdvancePeriod);
  int next = state.currentPeriod + 1;
  state.currentPeriod = static_cast<std::int16_t>(next > kLastPeriod ? 1 : next);

  // The header goes first: a run that fails while clearing does not close out twice.
  run.enter(step::kRewriteAgeHeader);
  ageFile.readRecord(kHeaderRecord);
  MbfDouble period = MbfSingle::fromInt16(state.currentPeriod).widen();
  age.storeCurrentPeriod(numberText(period, NumberKind::Integer).view());
  age.storeCloseOutFlag(kCloseOutDone);
  ageFile.writeRecord(kHeaderRecord);

  run.enter(step::kClearingBanner);
  console.clearScreen();
  console.beginScreenPrint();
  console.printText(" ", ItemSeparator::NewLine);
  console.beginScreenPrint();
  console.printText("", ItemSeparator::Zone);
  console.printText("-- Please Wait, Working --", ItemSeparator::NewLine);

  run.enter(step::kReadBucketToClear);
  const std::int16_t lastBucket = state.bucketRecordCount;
  // A 16-bit counter: past 32767 it wraps to -32768, whose read fails.
  for (std::int16_t i = kFirstBucketRecord; i <= lastBucket; i = static_cast<std::int16_t>(i + 1)) {
    run.enter(step::kReadBucketToClear);
    ageFile.readRecord(i);
    const PeriodSlots selected = periodSlots(state.currentPeriod);
    run.enter(step::kClearPeriod[selected.period - 1]);
    for (int slot : selected.slots) age.storeAmount(slot, kZeroCleared);

    run.enter(step::kWriteClearedBucket);
    console.beginScreenPrint();
    console.printText("- ", ItemSeparator::None);
    ageFile.writeRecord(i);
  }
}

}  // namespace closeout
