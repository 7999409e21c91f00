#include "run/run.h"

#include "books/account_files.h"
#include "run/balance_roll_up.h"
#include "run/completion.h"
#include "run/header_check.h"
#include "run/period_advance.h"

namespace closeout {
namespace {

std::string readFirstLine(FileTable& files, std::int16_t slot, std::string_view name) {
  files.close(slot);
  files.open("I", slot, name, 0);
  return files.inputFile(slot).readLine();
}

}  // namespace

void Run::readHandOffFiles() {
  enter(step::kReadBaseName);
  state_.baseName = readFirstLine(files(), kHandOffSlot, "FILENAME");
  enter(step::kReadDataDrive);
  state_.dataDrive = readFirstLine(files(), kHandOffSlot, "DISKDRVE");
}

// The name is the data drive, ":", the base name and the extension, exactly as
// read: no trimming, no case change.
void Run::openAccountFile(std::int16_t slot, std::string_view extension, std::uint16_t length) {
  files().close(slot);
  files().open("R", slot, accountFileName(state_.dataDrive, state_.baseName, extension), length);
}

// Warnings raise nothing: a host that cannot say what the file holds leaves the
// warning out.
void Run::warnAboutAccountFile(StepFile file, std::int16_t slot) {
  OpenFile* opened = files().find(slot);
  if (opened && opened->created()) {
    parts_.diagnostics.createdEmpty(file, state_, opened->host().path());
  }
}

void Run::warnAboutCount(StepFile file, RecordFile& records, std::int16_t count) {
  HostResult<std::uint64_t> length = records.host().length();
  if (!length.ok()) return;
  const std::uint64_t held = wholeRecords(length.value(), records.recordLength());
  if (count > 0 && static_cast<std::uint64_t>(count) > held) {
    parts_.diagnostics.countBeyondFile(file, state_, count, held);
  }
}

void Run::steps() {
  readHandOffFiles();
  enter(step::kOpenKeyFile);
  openAccountFile(kKeySlot, kKeyExtension, kKeyRecordLength);
  warnAboutAccountFile(StepFile::Key, kKeySlot);
  if (parts_.generations) parts_.generations->lockSet(keyFile().host().path());
  checkKeyHeader(*this);
  enter(step::kOpenAgeFile);
  openAccountFile(kAgeSlot, kAgeExtension, kAgeRecordLength);
  warnAboutAccountFile(StepFile::Age, kAgeSlot);
  HostResult<FileIdentity> key = keyFile().host().identity();
  HostResult<FileIdentity> age = ageFile().host().identity();
  if (key.ok() && age.ok() && key.value() == age.value()) {
    parts_.diagnostics.oneFile(state_, ageFile().host().path());
  }
  if (checkAgeHeader(*this)) {
    warnAboutCount(StepFile::Key, keyFile(), state_.indexRecordCount);
    warnAboutCount(StepFile::Age, ageFile(), state_.bucketRecordCount);
    if (parts_.generations) {
      parts_.generations->beforeFirstWrite(state_, keyFile().host().path(),
                                           ageFile().host().path());
    }
    rollUpBalances(*this);
    advancePeriod(*this);
    if (parts_.generations) parts_.generations->afterCommit();
  }
  completeRun(*this);
}

int Run::execute() {
  enter(step::kArmErrorTrap);
  trap_.arm();
  return trap_.guard(
      [this] { steps(); }, [this] { return currentStep(); },
      [this](const RunError& failure) { parts_.diagnostics.error(failure, place_, state_); });
}

}  // namespace closeout
