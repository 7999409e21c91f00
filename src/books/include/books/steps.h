// The steps of the close-out run. A step's number is what the operator is shown
// when it fails, so every number is fixed. Each step is listed once, in kSteps,
// with the file it works on and what it does in the words of the run's
// diagnostics; the run enters these steps, its error trap chooses its lines by
// them, and the books name them where a rule ends the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace closeout {

// The files of a run a step can work on.
enum class StepFile { None, FileName, DiskDrive, Key, Age, Marker, NextProgram };

namespace step {

using Number = std::uint16_t;

inline constexpr Number kArmErrorTrap = 5;
inline constexpr Number kReadBaseName = 10;
inline constexpr Number kReadDataDrive = 20;
inline constexpr Number kOpenKeyFile = 30;
inline constexpr Number kMapKeyFields = 40;
inline constexpr Number kReadKeyHeader = 50;
inline constexpr Number kOpenAgeFile = 60;
inline constexpr Number kMapAgeFields = 70;
inline constexpr Number kReadAgeHeader = 80;
inline constexpr Number kDefaultPeriod = 85;
inline constexpr Number kWorkingBanner = 90;

// Balance roll-up. The cleaning of the amounts and of their sum raises nothing,
// so the run enters none of its steps but the first.
inline constexpr Number kStartRollUp = 95;
inline constexpr Number kReadAccount = 100;
inline constexpr Number kReadBucketFirstSlots = 110;
inline constexpr Number kLoadBucketOtherSlots = 115;
inline constexpr Number kCleanAmounts = 118;
inline constexpr Number kSelectPeriodSlots = 120;
// Summing the slots of periods 1 to 4.
inline constexpr std::array<Number, 4> kSumPeriod = {140, 160, 180, 200};
inline constexpr Number kStoreTotal = 224;
inline constexpr Number kWriteAccount = 225;
inline constexpr Number kAccountMark = 230;

// Period advance.
inline constexpr Number kAdvancePeriod = 240;
inline constexpr Number kRewriteAgeHeader = 250;
inline constexpr Number kClearingBanner = 251;
inline constexpr Number kReadBucketToClear = 253;
// Clearing the slots of periods 1 to 4.
inline constexpr std::array<Number, 4> kClearPeriod = {254, 255, 256, 257};
inline constexpr Number kWriteClearedBucket = 258;

// Completion and hand-over.
inline constexpr Number kDeleteHandOffFile = 260;
inline constexpr Number kWriteMarkerFile = 270;
inline constexpr Number kHandOver = 280;

}  // namespace step

// What a step does to one file. In `doing`, kRecordMark stands for the number of
// the record the step is on.
struct StepPart {
  StepFile file = StepFile::None;
  std::string_view doing;
};
inline constexpr char kRecordMark = '#';

struct Step {
  step::Number number = 0;
  // The file the step works on and what it does to it.
  StepPart part;
  // A file the step is done with first, for the steps that have one: the KEY file
  // flushed at the commit point, closed before FILENAME is deleted; the AGE file
  // closed before the marker file is written.
  StepPart first{};
};

inline constexpr std::array kSteps = {
    Step{step::kArmErrorTrap, {StepFile::None, "arming the error trap"}},
    Step{step::kReadBaseName, {StepFile::FileName, "reading the base name"}},
    Step{step::kReadDataDrive, {StepFile::DiskDrive, "reading the data drive"}},
    Step{step::kOpenKeyFile, {StepFile::Key, "opening the KEY file"}},
    Step{step::kMapKeyFields, {StepFile::Key, "mapping the KEY fields"}},
    Step{step::kReadKeyHeader, {StepFile::Key, "reading the KEY header"}},
    Step{step::kOpenAgeFile, {StepFile::Age, "opening the AGE file"}},
    Step{step::kMapAgeFields, {StepFile::Age, "mapping the AGE fields"}},
    Step{step::kReadAgeHeader, {StepFile::Age, "reading the AGE header"}},
    Step{step::kDefaultPeriod, {StepFile::Age, "taking a current period of 0 as period 1"}},
    Step{step::kWorkingBanner, {StepFile::None, "showing the working banner"}},
    Step{step::kStartRollUp, {StepFile::Key, "starting the roll-up"}},
    Step{step::kReadAccount, {StepFile::Key, "reading KEY record #"}},
    Step{step::kReadBucketFirstSlots, {StepFile::Age, "reading AGE record #"}},
    Step{step::kLoadBucketOtherSlots, {StepFile::Age, "loading the amounts of AGE record #"}},
    Step{step::kCleanAmounts, {StepFile::Age, "cleaning the amounts of AGE record #"}},
    Step{step::kSelectPeriodSlots,
         {StepFile::Age, "selecting the current period's amounts of AGE record #"}},
    Step{step::kSumPeriod[0],
         {StepFile::Age, "adding up the current period's amounts of AGE record #"}},
    Step{step::kSumPeriod[1],
         {StepFile::Age, "adding up the current period's amounts of AGE record #"}},
    Step{step::kSumPeriod[2],
         {StepFile::Age, "adding up the current period's amounts of AGE record #"}},
    Step{step::kSumPeriod[3],
         {StepFile::Age, "adding up the current period's amounts of AGE record #"}},
    Step{step::kStoreTotal, {StepFile::Key, "storing the period total of KEY record #"}},
    Step{step::kWriteAccount, {StepFile::Key, "writing KEY record #"}},
    Step{step::kAccountMark, {StepFile::None, "showing an account's progress mark"}},
    Step{step::kAdvancePeriod, {StepFile::Age, "advancing the current period"}},
    Step{step::kRewriteAgeHeader,
         {StepFile::Age, "committing the close-out: the AGE header"},
         {StepFile::Key, "committing the close-out: flushing the KEY file"}},
    Step{step::kClearingBanner, {StepFile::None, "showing the clearing banner"}},
    Step{step::kReadBucketToClear, {StepFile::Age, "reading AGE record # to clear it"}},
    Step{step::kClearPeriod[0],
         {StepFile::Age, "clearing the new period's amounts of AGE record #"}},
    Step{step::kClearPeriod[1],
         {StepFile::Age, "clearing the new period's amounts of AGE record #"}},
    Step{step::kClearPeriod[2],
         {StepFile::Age, "clearing the new period's amounts of AGE record #"}},
    Step{step::kClearPeriod[3],
         {StepFile::Age, "clearing the new period's amounts of AGE record #"}},
    Step{step::kWriteClearedBucket, {StepFile::Age, "writing cleared AGE record #"}},
    Step{step::kDeleteHandOffFile,
         {StepFile::FileName, "deleting FILENAME"},
         {StepFile::Key, "closing the KEY file"}},
    Step{step::kWriteMarkerFile,
         {StepFile::Marker, "writing the marker file"},
         {StepFile::Age, "closing the AGE file"}},
    Step{step::kHandOver, {StepFile::NextProgram, "starting KORVAN"}},
};

namespace step_detail {

constexpr bool eachNumberOnce() {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    for (std::size_t j = i + 1; j < kSteps.size(); ++j) {
      if (kSteps[i].number == kSteps[j].number) return false;
    }
  }
  return true;
}

}  // namespace step_detail

static_assert(step_detail::eachNumberOnce());

// The step of that number; nullptr for a number that is no step of the run.
constexpr const Step* findStep(step::Number number) {
  for (const Step& each : kSteps) {
    if (each.number == number) return &each;
  }
  return nullptr;
}

// The file a step works on; StepFile::None for a number that is no step.
constexpr StepFile stepFile(step::Number number) {
  const Step* found = findStep(number);
  return found ? found->part.file : StepFile::None;
}

// What the step does to the file, with the record it is on: "reading KEY record 7".
// Empty for a number that is no step.
std::string stepDoing(step::Number number, StepFile file, std::int32_t record);

// Where a run stops: the error number and the step, as the operator's error line
// gives them.
struct RunStop {
  std::uint8_t error = 0;
  step::Number step = 0;

  friend bool operator==(const RunStop&, const RunStop&) = default;
};

// "error 5 at step 120".
std::string runStopText(RunStop stop);

}  // namespace closeout
