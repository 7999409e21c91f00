#include "run/run.h"

#include <cstdio>

#include "files/run_error.h"

namespace closeout {
namespace {

constexpr std::uint16_t kKeyRecordLength = 57;
constexpr std::uint16_t kAgeRecordLength = 96;

std::string readFirstLine(FileTable& files, std::int16_t slot, std::string_view name) {
  files.close(slot);
  files.open("I", slot, name, 0);
  return files.inputFile(slot).readLine();
}

}  // namespace

void Run::readHandOffFiles() {
  enter(step::kReadBaseName);
  state_.baseName = readFirstLine(files_, kHandOffSlot, "FILENAME");
  enter(step::kReadDataDrive);
  state_.dataDrive = readFirstLine(files_, kHandOffSlot, "DISKDRVE");
}

void Run::openAccountFiles() {
  enter(step::kOpenKeyFile);
  files_.close(kKeySlot);
  files_.open("R", kKeySlot, state_.dataDrive + ":" + state_.baseName + ".KEY", kKeyRecordLength);
  enter(step::kOpenAgeFile);
  files_.close(kAgeSlot);
  files_.open("R", kAgeSlot, state_.dataDrive + ":" + state_.baseName + ".AGE", kAgeRecordLength);
}

void Run::steps() {
  readHandOffFiles();
  openAccountFiles();
}

int Run::execute() {
  enter(step::kArmErrorTrap);
  try {
    steps();
  } catch (const RunError& failure) {
    std::printf("error %d at step %d\n", failure.number(), currentStep());
    files_.closeAll();
    return 1;
  }
  files_.closeAll();
  return 0;
}

}  // namespace closeout
