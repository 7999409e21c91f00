#include "run/diagnostics.h"

#include "files/disk_file_name.h"

namespace closeout {
namespace {

constexpr std::string_view kPrefix = "closeout: ";

// A text as a diagnostic shows it: bytes below 0x20 and from 0x7F on as \xNN.
std::string shown(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

bool holdsControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

RunFile fileOfStep(step::Number step) {
  switch (step) {
    case step::kReadBaseName:
    case step::kDeleteHandOffFile:
      return RunFile::FileName;
    case step::kReadDataDrive:
      return RunFile::DiskDrive;
    case step::kOpenAgeFile:
    case step::kMapAgeFields:
    case step::kReadAgeHeader:
    case step::kReadBucketFirstSlots:
    case step::kLoadBucketOtherSlots:
    case step::kRewriteAgeHeader:
    case step::kReadBucketToClear:
    case step::kWriteClearedBucket:
      return RunFile::Age;
    case step::kWriteMarkerFile:
      return RunFile::Marker;
    case step::kHandOver:
      return RunFile::NextProgram;
    default:
      return step < step::kAdvancePeriod ? RunFile::Key : RunFile::Age;
  }
}

// What the step was doing, for the error line.
std::string activity(const FailurePlace& place) {
  const std::string record = std::to_string(place.record);
  switch (place.step) {
    case step::kReadBaseName:
      return "reading the base name";
    case step::kReadDataDrive:
      return "reading the data drive";
    case step::kOpenKeyFile:
      return "opening the KEY file";
    case step::kReadKeyHeader:
      return "reading the KEY header";
    case step::kOpenAgeFile:
      return "opening the AGE file";
    case step::kReadAgeHeader:
      return "reading the AGE header";
    case step::kReadAccount:
      return "reading KEY record " + record;
    case step::kReadBucketFirstSlots:
      return "reading AGE record " + record;
    case step::kSelectPeriodSlots:
      return "selecting the current period's amounts of AGE record " + record;
    case step::kWriteAccount:
      return "writing KEY record " + record;
    case step::kRewriteAgeHeader:
      return place.file == RunFile::Key ? "committing the close-out: flushing the KEY file"
                                        : "committing the close-out: the AGE header";
    case step::kReadBucketToClear:
      return "reading AGE record " + record + " to clear it";
    case step::kWriteClearedBucket:
      return "writing cleared AGE record " + record;
    case step::kDeleteHandOffFile:
      return place.file == RunFile::Key ? "closing the KEY file" : "deleting FILENAME";
    case step::kWriteMarkerFile:
      return place.file == RunFile::Age ? "closing the AGE file" : "writing the marker file";
    case step::kHandOver:
      return "starting KORVAN";
    default:
      if (place.step >= step::kSumPeriod[0] && place.step <= step::kSumPeriod[3]) {
        return "adding up the current period's amounts for KEY record " + record;
      }
      return "working";
  }
}

}  // namespace

std::string Diagnostics::legacyName(RunFile file, const RunState& state) const {
  switch (file) {
    case RunFile::FileName:
      return "FILENAME";
    case RunFile::DiskDrive:
      return "DISKDRVE";
    case RunFile::Key:
      return shown(state.dataDrive + ":" + state.baseName + ".KEY");
    case RunFile::Age:
      return shown(state.dataDrive + ":" + state.baseName + ".AGE");
    case RunFile::Marker:
      return "the marker file";
    case RunFile::NextProgram:
      return "KORVAN.EXE";
    case RunFile::OfStep:
      break;
  }
  return "";
}

void Diagnostics::generationWarning(std::string_view problem, std::string_view consequence) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + shown(problem) + "; " +
                  std::string(consequence));
}

void Diagnostics::waitingForLock(const std::string& lockPath, std::int64_t holder) {
  const std::string who =
      holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
  sink_.writeLine(std::string(kPrefix) + "waiting for " + who + ", which holds the set's lock (" +
                  shown(lockPath) + "): one close-out of a set at a time");
}

void Diagnostics::generationSetting(std::string_view value, int kept) {
  sink_.writeLine(std::string(kPrefix) + "warning: CLOSEOUT_GENERATIONS=\"" + shown(value) +
                  "\" is not a number from 0 to 9999; " + std::to_string(kept) +
                  " generations are kept");
}

void Diagnostics::hint(std::string_view text) {
  std::string line(kPrefix);
  line += "hint: ";
  line += text;
  sink_.writeLine(line);
}

void Diagnostics::error(const RunError& failure, const FailurePlace& place, const RunState& state) {
  const RunFile file = place.file == RunFile::OfStep ? fileOfStep(place.step) : place.file;
  FailurePlace where = place;
  where.file = file;
  const std::optional<HostFailure>& cause = failure.cause();

  std::string line(kPrefix);
  line += "error " + std::to_string(failure.number()) + " (" +
          std::string(errorText(failure.number())) + ") at step " + std::to_string(place.step) +
          ", " + activity(where) + ": " + legacyName(file, state);
  if (cause) {
    line += " (" + shown(cause->path) + "): " + hostOperationName(cause->operation) + ": " +
            hostErrorText(cause->errorCode);
  }
  sink_.writeLine(line);

  const bool accountFileOpen = place.step == step::kOpenKeyFile || place.step == step::kOpenAgeFile;
  if (place.step == step::kReadBaseName || place.step == step::kReadDataDrive) {
    const std::string name = legacyName(file, state);
    if (failure.number() == error::kFileNotFound) {
      hint(name + " is not in the current directory: write it, for example printf '" +
           (file == RunFile::FileName ? "ACME" : "B") + "\\r\\n' > " + name);
    } else if (failure.number() == error::kInputPastEnd) {
      hint(name + " is empty: its first line must name the " +
           (file == RunFile::FileName ? "account set" : "data drive"));
    } else {
      hint(name + " cannot be read; make it a readable file in the current directory");
    }
  } else if (accountFileOpen && failure.number() == error::kBadFileNumber) {
    const std::pair<std::string_view, const std::string*> lines[] = {
        {"FILENAME", &state.baseName}, {"DISKDRVE", &state.dataDrive}};
    for (const auto& [name, text] : lines) {
      if (!holdsControlByte(*text)) continue;
      hint("the line of " + std::string(name) + ", \"" + shown(*text) +
           "\", holds a control byte; a file made with echo ends its line in LF only, but "
           "the suite ends lines with CR LF: printf '...\\r\\n' > " +
           std::string(name));
    }
  } else if (accountFileOpen && failure.number() == error::kTooManyFiles && !cause &&
             state.dataDrive.size() == 1) {
    const std::optional<std::uint8_t> drive = DiskFileName::driveOfLetter(state.dataDrive[0]);
    if (drive && drives_.resolve(*drive) != drives_.currentDrive()) {
      const char letter = static_cast<char>('A' + drives_.resolve(*drive) - 1);
      const std::string variable = std::string("CLOSEOUT_DRIVE_") + letter;
      const std::optional<std::string> directory = drives_.directory(drives_.resolve(*drive));
      if (!directory) {
        hint(variable + " is not set or is empty: drive " + letter +
             " does not exist until it names the directory of the books");
      } else {
        hint(variable + "=" + shown(*directory) + " names no directory");
      }
    }
  } else if (place.step == step::kHandOver) {
    const std::string_view why =
        failure.number() == error::kOutOfMemory    ? "needs more memory than this process may use"
        : failure.number() == error::kFileNotFound ? "is not in the current directory"
                                                   : "cannot be read";
    hint("KORVAN.EXE " + std::string(why) +
         "; the books are final and FILENAME is already deleted: start KORVAN by hand");
  }
}

void Diagnostics::createdEmpty(RunFile file, const RunState& state, const std::string& hostPath) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + legacyName(file, state) + " (" +
                  shown(hostPath) +
                  ") did not exist and was created empty; a mistyped base name or drive makes "
                  "a new, empty account set");
}

void Diagnostics::countBeyondFile(RunFile file, const RunState& state, std::int32_t count,
                                  std::uint64_t recordsHeld) {
  sink_.writeLine(std::string(kPrefix) + "warning: the " +
                  (file == RunFile::Key ? "index" : "bucket") + " record count " +
                  std::to_string(count) + " of the header is beyond the " +
                  std::to_string(recordsHeld) + " records " + legacyName(file, state) +
                  " holds; the records past its end read as zero bytes");
}

void Diagnostics::oneFile(const RunState& state, const std::string& hostPath) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + legacyName(RunFile::Key, state) + " and " +
                  legacyName(RunFile::Age, state) + " lead to one file (" + shown(hostPath) +
                  "); a base name of 11 characters or more leaves no room for the extension");
}

void Diagnostics::notDeleted(const HostFailure& refusal) {
  sink_.writeLine(std::string(kPrefix) + "warning: FILENAME (" + shown(refusal.path) +
                  ") could not be deleted: " + hostOperationName(refusal.operation) + ": " +
                  hostErrorText(refusal.errorCode) + "; the next run will read it again");
}

std::string Diagnostics::summary(const RunState& state) const {
  std::string line(kPrefix);
  line += shown(state.baseName) + " on drive " + shown(state.dataDrive) + ": ";
  if (!state.closeOutDue) {
    line += "no close-out due (flag \"" +
            shown(std::string(1, static_cast<char>(state.closeOutFlag))) + "\"), period " +
            std::to_string(state.periodAsRead) + " unchanged; starting KORVAN";
    return line;
  }
  line += "closed out, period " + std::to_string(state.periodAsRead) + " -> " +
          std::to_string(state.currentPeriod) + ", " + std::to_string(state.accountsRolledUp) +
          " accounts rolled up, " + std::to_string(state.bucketRecordsCleared) +
          " bucket records cleared; starting KORVAN";
  return line;
}

void Diagnostics::notStarted(const std::string& hostPath, int errorCode) {
  sink_.writeLine(std::string(kPrefix) + "KORVAN.EXE (" + shown(hostPath) +
                  ") could not be started: " +
                  (errorCode != 0 ? hostErrorText(errorCode)
                                  : std::string("the file is shorter than its header declares")));
  hint("the books are final and FILENAME is already deleted: start KORVAN by hand");
}

}  // namespace closeout
