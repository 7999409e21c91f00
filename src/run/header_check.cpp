#include "run/header_check.h"

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "run/run.h"

namespace closeout {
namespace {

// A header number as the books read it; where it has no value, the run stops
// with the books' error.
std::int16_t headerValue(const HeaderNumber& number) {
  if (!number.value) throw RunError(number.stop->error);
  return *number.value;
}

}  // namespace

void checkKeyHeader(Run& run) {
  run.enter(step::kMapKeyFields);
  RecordFile& keyFile = run.keyFile();
  run.key().map(keyFile);

  run.enter(step::kReadKeyHeader);
  keyFile.readRecord(kHeaderRecord);
  run.state().indexRecordCount = run.key().indexRecordCount();
  // Field 1 is never used, but a value that is no 16-bit integer still stops the run.
  headerValue(readKeyHeaderNumber(run.key().headerNumberText()));
}

bool checkAgeHeader(Run& run) {
  RunState& state = run.state();
  run.enter(step::kMapAgeFields);
  RecordFile& ageFile = run.ageFile();
  run.age().map(ageFile);

  run.enter(step::kReadAgeHeader);
  ageFile.readRecord(kHeaderRecord);
  state.bucketRecordCount = headerValue(readBucketRecordCount(run.age().bucketRecordCountText()));
  state.currentPeriod = headerValue(readCurrentPeriod(run.age().currentPeriodText()));
  state.periodAsRead = state.currentPeriod;
  state.closeOutFlag = run.age().closeOutFlag();
  if (!closeOutDue(state.closeOutFlag)) return false;
  state.closeOutDue = true;

  run.enter(step::kDefaultPeriod);
  state.currentPeriod = periodOfRollUp(state.currentPeriod);

  run.enter(step::kWorkingBanner);
  Console& console = run.console();
  console.beginScreenPrint();
  console.printText("", ItemSeparator::Zone);
  console.printText("", ItemSeparator::Zone);
  console.printText("*** Working ***", ItemSeparator::NewLine);
  console.beginScreenPrint();
  console.printText(" ", ItemSeparator::NewLine);
  return true;
}

}  // namespace closeout
