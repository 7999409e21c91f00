#include "run/period_advance.h"

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "numbers/mbf_single.h"
#include "numbers/number_text.h"
#include "run/run.h"

namespace closeout {
void advancePeriod(Run& run) {
  RunState& state = run.state();
  RecordFile& keyFile = run.keyFile();
  RecordFile& ageFile = run.ageFile();
  AgeRecord& age = run.age();
  Console& console = run.console();

  run.enter(step::kAdvancePeriod);
  state.currentPeriod = nextPeriod(state.currentPeriod);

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
    run.atRecord(i);
    ageFile.readRecord(i);
    const PeriodSlots selected = periodSlots(state.currentPeriod);
    run.enter(step::kClearPeriod[static_cast<std::size_t>(selected.period - 1)]);
    for (int slot : selected.slots) age.storeAmount(slot, kZeroCleared);

    run.enter(step::kWriteClearedBucket);
    console.beginScreenPrint();
    console.printText("- ", ItemSeparator::None);
    ageFile.writeRecord(i);
    ++state.bucketRecordsCleared;
  }

  // The commit point of the close-out. Until the header names the new period with
  // the flag "I", a run stopped anywhere (an error, a signal, a power cut) leaves
  // the close-out due, and the next run repeats the roll-up, which recomputes
  // every total from the amounts, and the clearing, which clears the same slots.
  // So every total and every cleared record is on stable storage before the
  // header is written, and the header is on it before the run goes on.
  run.enter(step::kRewriteAgeHeader);
  // The flushes can take a while on a disk: the clearing marks are shown first.
  console.flushScreen();
  run.atFile(StepFile::Key);
  keyFile.flush();
  run.atFile(StepFile::Age);
  run.atRecord(kHeaderRecord);
  ageFile.flush();
  ageFile.readRecord(kHeaderRecord);
  MbfDouble period = MbfSingle::fromInt16(state.currentPeriod).widen();
  age.storeCurrentPeriod(numberText(period, NumberKind::Integer).view());
  age.storeCloseOutFlag(kCloseOutDone);
  ageFile.writeRecord(kHeaderRecord);
  ageFile.flush();
}

}  // namespace closeout
