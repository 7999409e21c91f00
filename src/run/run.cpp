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

void Run::steps() {
  readHandOffFiles();
  enter(step::kOpenKeyFile);
  openAccountFile(kKeySlot, kKeyExtension, kKeyRecordLength);
  checkKeyHeader(*this);
  enter(step::kOpenAgeFile);
  openAccountFile(kAgeSlot, kAgeExtension, kAgeRecordLength);
  if (checkAgeHeader(*this)) {
    rollUpBalances(*this);
    advancePeriod(*this);
  }
  completeRun(*this);
}

int Run::execute() {
  enter(step::kArmErrorTrap);
  trap_.arm();
  return trap_.guard([this] { steps(); }, [this] { return currentStep(); });
}

}  // namespace closeout
