#include "run/run.h"

#include <algorithm>
#include <array>

#include "books/account_files.h"
#include "books/account_set.h"
#include "files/host_errors.h"
#include "host/host_path.h"
#include "run/balance_roll_up.h"
#include "run/completion.h"
#include "run/header_check.h"
#include "run/period_advance.h"
#include "run/run_files.h"

namespace closeout {
namespace {

std::string readFirstLine(FileTable& files, std::int16_t slot, std::string_view name) {
  files.close(slot);
  files.openInput(slot, name);
  return files.inputFile(slot).readLine();
}

// The base names of the sets in the directory, both files there, in order; nullopt
// when the host cannot list it.
std::optional<std::vector<std::string>> setsIn(HostFileSystem& host, const std::string& directory) {
  HostResult<std::vector<std::string>> names = host.list(directory);
  if (!names.ok()) return std::nullopt;
  std::sort(names.value().begin(), names.value().end());
  std::vector<std::string> sets;
  for (const std::string& name : names.value()) {
    if (!name.ends_with(kKeyExtension)) continue;
    std::string base = name.substr(0, name.size() - kKeyExtension.size());
    if (std::binary_search(names.value().begin(), names.value().end(),
                           base + std::string(kAgeExtension))) {
      sets.push_back(std::move(base));
    }
  }
  return sets;
}

// The first line of DISKDRVE as the run would read it, without raising: up to
// the CR that ends it; nullopt when it is no regular file that can be read.
constexpr std::size_t kLongestDriveLine = 64;
std::optional<std::string> driveLine(HostFileSystem& host, const std::string& path) {
  HostResult<std::unique_ptr<HostFile>> file = host.open(path, FileAccess::ReadOnly);
  if (!file.ok() || !file.value() || file.value()->type() != FileType::Regular) return std::nullopt;
  std::array<std::uint8_t, kLongestDriveLine> bytes{};
  HostResult<std::size_t> read = file.value()->readAt(0, bytes);
  if (!read.ok()) return std::nullopt;
  std::string line(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read.value()));
  return line.substr(0, line.find('\r'));
}

}  // namespace

void Run::readHandOffFiles() {
  enter(step::kReadBaseName);
  state_.baseName = readFirstLine(files(), kHandOffSlot, run_file::kFileName);
  enter(step::kReadDataDrive);
  state_.dataDrive = readFirstLine(files(), kHandOffSlot, run_file::kDiskDrive);
}

// The name is the data drive, ":", the base name and the extension, exactly as
// read: no trimming, no case change.
void Run::openAccountFile(std::int16_t slot, std::string_view extension, std::uint16_t length) {
  files().close(slot);
  files().openRandom(slot, accountFileName(state_.dataDrive, state_.baseName, extension), length);
}

// The file was opened in the slot just before.
void Run::warnAboutAccountFile(StepFile file, std::int16_t slot) {
  RecordFile& opened = files().recordFile(slot, error::kBadFileMode);
  if (opened.created()) parts_.diagnostics.createdEmpty(file, state_, opened.host().path());
}

std::optional<std::uint64_t> Run::warnAboutCount(StepFile file, RecordFile& records,
                                                 std::int16_t count) {
  HostResult<std::uint64_t> length = records.host().length();
  if (!length.ok()) return std::nullopt;
  const std::uint64_t held = wholeRecords(length.value(), records.recordLength());
  if (count > 0 && static_cast<std::uint64_t>(count) > held) {
    parts_.diagnostics.countBeyondFile(file, state_, count, held);
  }
  return length.value();
}

void Run::keepLogOffFixedFiles() {
  const std::pair<StepFile, DiskFileName> fixed[] = {
      {StepFile::FileName, DiskFileName::parse(run_file::kFileName)},
      {StepFile::DiskDrive, DiskFileName::parse(run_file::kDiskDrive)},
      {StepFile::Marker, DiskFileName::parse(run_file::kMarker)},
      {StepFile::NextProgram, DiskFileName::parseProgramName(run_file::kNextProgram)}};
  for (const auto& [file, name] : fixed) {
    if (std::optional<std::string> path = parts_.drives.pathOnDrive(name)) {
      parts_.diagnostics.keepLogOff(file, state_, *path);
    }
  }
}

// The host paths of the set's files, when the name and the drive give them. A
// name that breaks the rules and a drive that does not exist are left to the
// opens.
void Run::findAccountFiles() {
  const std::optional<AccountSetPaths> paths =
      accountSetPaths(parts_.drives, parts_.hostFiles, state_.dataDrive, state_.baseName);
  if (!paths) return;
  state_.keyPath = paths->key;
  state_.agePath = paths->age;
  parts_.diagnostics.keepLogOff(StepFile::Key, state_, paths->key);
  parts_.diagnostics.keepLogOff(StepFile::Age, state_, paths->age);
  parts_.diagnostics.keepLogOutOfGenerations(paths->key);
}

// Judged as the files are: a set is both files. With either missing the run
// ends before it creates, writes or deletes anything, at the step that opens
// the missing one; with both missing (a mistyped name, most likely) at the KEY
// file's, naming the sets that are on the drive.
StepFile Run::missingAccountFile() {
  if (state_.keyPath.empty()) return StepFile::None;
  const bool key = take(parts_.hostFiles.exists(state_.keyPath));
  const bool age = take(parts_.hostFiles.exists(state_.agePath));
  state_.setMissing = !key && !age;
  if (state_.setMissing) listSetsOnDrive();
  if (key && age) return StepFile::None;
  return key ? StepFile::Age : StepFile::Key;
}

// The base names of the sets in the directory of the drive, for the hint: both
// files there, in order, the first kSetsListed of them. A directory the host
// cannot list leaves the list unknown.
void Run::listSetsOnDrive() {
  state_.setsOnDrive.reset();
  std::optional<std::vector<std::string>> sets =
      setsIn(parts_.hostFiles, std::string(directoryOf(state_.keyPath)));
  if (!sets) return;
  std::vector<std::string>& found = state_.setsOnDrive.emplace();
  for (std::string& base : *sets) {
    if (found.size() == RunState::kSetsListed) {
      state_.moreSetsOnDrive = true;
      break;
    }
    found.push_back(std::move(base));
  }
}

// FILENAME is not there, most likely because a finished close-out deleted it:
// the sets closed out today on the drive DISKDRVE still names, for the hint.
// Nothing here raises; what cannot be read is left out.
void Run::lookForFinishedCloseOut(const RunError& failure) {
  if (place_.step != step::kReadBaseName || failure.number() != error::kFileNotFound ||
      !parts_.generations) {
    return;
  }
  const std::optional<std::string> drivePath =
      parts_.drives.pathOnDrive(DiskFileName::parse(run_file::kDiskDrive));
  if (!drivePath) return;
  const std::optional<std::string> line = driveLine(parts_.hostFiles, *drivePath);
  if (!line || line->size() != 1) return;
  const std::optional<std::uint8_t> drive = DiskFileName::driveOfLetter((*line)[0]);
  if (!drive) return;
  const std::optional<std::string> directory = parts_.drives.directory(*drive);
  if (!directory) return;
  HostResult<bool> isDirectory = parts_.hostFiles.isDirectory(*directory);
  if (!isDirectory.ok() || !isDirectory.value()) return;
  const std::optional<std::vector<std::string>> sets = setsIn(parts_.hostFiles, *directory);
  if (!sets) return;
  state_.dataDrive = *line;
  state_.closedOutToday =
      parts_.generations->closedOutToday(*directory, *sets, RunState::kSetsListed);
}

// The set's lock before either file is opened, so that the run works on the
// books as they are once it holds it: a restore or a make --force that replaced
// them while the run waited is seen whole. A set that is missing makes nothing,
// not even the directory of its generations; one a replacement stopped part way
// may only look missing, and is settled first. One that cannot be settled ends
// the run (error 72) before either file is read.
StepFile Run::lockAccountSet() {
  if (!parts_.generations || state_.keyPath.empty()) return missingAccountFile();
  const bool unfinished = parts_.generations->replacementUnfinished(state_.keyPath, state_.agePath);
  if (!unfinished && missingAccountFile() != StepFile::None) return missingAccountFile();
  if (std::optional<UnsettledReplacement> unsettled =
          parts_.generations->lockSet(state_.keyPath, state_.agePath)) {
    if (unsettled->failure) raiseHostFailure(*unsettled->failure);
    // Books that may be one file of each state: the disk holds no sound set.
    throw RunError(error::kDiskMediaError);
  }
  return missingAccountFile();
}

// Warnings raise nothing: a host that cannot say what the files are leaves the
// warning out, or says less.
void Run::warnAboutOneFile() {
  HostResult<FileIdentity> key = keyFile().host().identity();
  HostResult<FileIdentity> age = ageFile().host().identity();
  if (!key.ok() || !age.ok() || key.value() != age.value()) return;
  OneFileCause cause;
  cause.sameName = files().sameFile(keyFile().name(), ageFile().name());
  if (!cause.sameName) {
    for (const std::string* path : {&state_.keyPath, &state_.agePath}) {
      HostResult<std::optional<std::string>> target = parts_.hostFiles.linkTarget(*path);
      if (target.ok() && target.value()) cause.links.emplace_back(*path, *target.value());
    }
  }
  parts_.diagnostics.oneFile(state_, ageFile().host().path(), cause);
}

void Run::steps() {
  keepLogOffFixedFiles();
  readHandOffFiles();
  enter(step::kOpenKeyFile);
  findAccountFiles();
  const StepFile missing = lockAccountSet();
  if (missing == StepFile::Key) throw RunError(error::kFileNotFound);
  openAccountFile(kKeySlot, kKeyExtension, kKeyRecordLength);
  warnAboutAccountFile(StepFile::Key, kKeySlot);
  checkKeyHeader(*this);
  enter(step::kOpenAgeFile);
  if (missing == StepFile::Age) throw RunError(error::kFileNotFound);
  openAccountFile(kAgeSlot, kAgeExtension, kAgeRecordLength);
  warnAboutAccountFile(StepFile::Age, kAgeSlot);
  warnAboutOneFile();
  if (checkAgeHeader(*this)) {
    const std::optional<std::uint64_t> keyLength =
        warnAboutCount(StepFile::Key, keyFile(), state_.indexRecordCount);
    const std::optional<std::uint64_t> ageLength =
        warnAboutCount(StepFile::Age, ageFile(), state_.bucketRecordCount);
    if (parts_.generations) {
      parts_.generations->beforeFirstWrite(state_, {keyFile().host().path(), keyLength},
                                           {ageFile().host().path(), ageLength});
    }
    rollUpBalances(*this);
    advancePeriod(*this);
    if (parts_.generations) parts_.generations->afterCommit();
  }
  completeRun(*this);
}

void Run::recordFigures() {
  if (!parts_.ending) return;
  parts_.ending->figures = {state_.closeOutDue, state_.periodAsRead, state_.currentPeriod,
                            state_.accountsRolledUp, state_.bucketRecordsCleared};
}

int Run::execute() {
  enter(step::kArmErrorTrap);
  trap_.arm();
  return trap_.guard([this] { steps(); }, [this] { return currentStep(); },
                     [this](const RunError& failure) {
                       if (parts_.ending) {
                         recordFigures();
                         parts_.ending->stop = RunStop{failure.number(), place_.step};
                       }
                       lookForFinishedCloseOut(failure);
                       parts_.diagnostics.error(failure, place_, state_);
                     });
}

}  // namespace closeout
