/*
 * Words the lines a run sends to its DiagnosticSink: errors, warnings, hints and the closing
 * summary. The path of a failure starts in error, which writes one line on what failed and where,
 * then uses the step, the error number and the run's state to pick the hint that fits, if there is
 * one. The hint builders read what the run has stored in RunState, such as the paths of the
 * account files and the sets found on the drive. Text from outside, such as names and paths, is
 * escaped with shown before it joins a line, because the final writers add it as it stands.
 */
#include "run/diagnostics.h"

#include "books/account_files.h"
#include "files/disk_file_name.h"
#include "host/host_path.h"
#include "host/shown_bytes.h"
#include "run/generations.h"
#include "run/run_files.h"

namespace closeout {
namespace {

constexpr std::string_view kPrefix = "closeout: ";

// A text as a diagnostic shows it: bytes below 0x20 and from 0x7F on as \xNN.
std::string shown(std::string_view text) { return shownBytes(text, kPrintableAscii); }

// A value from the environment or the books, in double quotes, as a warning
// echoes it: its first kShownValueBytes bytes, and when there are more, a mark
// and its whole length. A path is never cut.
constexpr std::size_t kShownValueBytes = 40;
// The cut is made before the escaping, so 40 raw bytes can show as more than 40 characters. A
// value of 41 bytes shows its first 40, then three dots, the closing quote and (41 bytes).
std::string quotedValue(std::string_view value) {
  if (value.size() <= kShownValueBytes) return "\"" + shown(value) + "\"";
  return "\"" + shown(value.substr(0, kShownValueBytes)) + "...\" (" +
         std::to_string(value.size()) + " bytes)";
}

bool holdsControlByte(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
    // as control bytes.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// A word as a POSIX shell reads it back unchanged: in single quotes unless
// every byte is one that needs none.
std::string shellWord(std::string_view word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%+,-./:=@_";
  // An empty word fails this test and comes out as '', since a shell would otherwise drop it.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
      // quote added and the quoting opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Which generation holds the books before the close-out, and how to put them
// back; or that none does, and why.
std::string savedGeneration(const CloseOutGenerations& generations) {
  if (generations.saved() == 0) {
    if (generations.turnedOff()) {
      return "no generation saved (" + std::string(kGenerationsVariable) + "=0)";
    }
    return "no generation saved (the warning above says why)";
  }
  std::string text = "generation " + std::to_string(generations.saved()) + " saved";
  if (!generations.setName().empty()) {
    text +=
        " (acctset restore " + shown(shellWord(generations.setName())) + " undoes this close-out)";
  }
  return text;
}

// What is left to do when the next program did not start.
std::string startByHand() {
  return "the close-out itself is complete (the books are final and " +
         std::string(run_file::kFileName) +
         " is already deleted); only the next program could not start: start " +
         std::string(run_file::kNextProgram) + " by hand";
}

// "05:22": the UTC time of day of a time, in hours and minutes.
std::string utcHoursAndMinutes(std::int64_t seconds) {
  // The second remainder brings times before 1970 into the day as well: -60 leaves -60, becomes
  // 86340 after the day is added, and shows as 23:59.
  const std::int64_t ofDay = ((seconds % kSecondsInDay) + kSecondsInDay) % kSecondsInDay;
  // Adding 100 and dropping the first digit pads to two digits: 19320 seconds give 5 hours, 105
  // and so "05", then 1320 / 60 = 22, 122 and so "22".
  std::string text = std::to_string(ofDay / 3600 + 100).substr(1) + ":" +
                     std::to_string(ofDay % 3600 / 60 + 100).substr(1);
  return text;
}

// The sets closed out today on the drive, as the end of the hint of a missing
// FILENAME: "; sets on drive B closed out today: ACME at 05:22 (period 2 -> 3)".
std::string closedOutTodayText(const RunState& state) {
  // A list that was not made and a list that is empty both add nothing, so the hint does not claim
  // that no set was closed out.
  if (!state.closedOutToday || state.closedOutToday->empty()) return {};
  std::string text = "; sets on drive " + shown(state.dataDrive) + " closed out today: ";
  for (std::size_t i = 0; i < state.closedOutToday->size(); ++i) {
    const ClosedOutToday& set = (*state.closedOutToday)[i];
    if (i > 0) text += ", ";
    text += shown(set.baseName) + " at " + utcHoursAndMinutes(set.savedAt) + " (period " +
            std::to_string(set.periodBefore) + " -> " + std::to_string(set.periodAfter) + ")";
  }
  return text;
}

// What the file is, when the failure is a file refused for not being a regular one.
std::optional<FileType> notRegular(const RunError& failure) {
  const std::optional<HostFailure>& cause = failure.cause();
  if (!cause || cause->notRegular == FileType::Regular) return std::nullopt;
  return cause->notRegular;
}

}  // namespace

// The account file names are built from the drive and base name held in state, so they are only as
// good as what the run has read so far. Those two come from the books' user and are escaped; the
// other names are constants. StepFile::None gives an empty text.
std::string Diagnostics::legacyName(StepFile file, const RunState& state) const {
  switch (file) {
    case StepFile::FileName:
      return std::string(run_file::kFileName);
    case StepFile::DiskDrive:
      return std::string(run_file::kDiskDrive);
    case StepFile::Key:
      return shown(accountFileName(state.dataDrive, state.baseName, kKeyExtension));
    case StepFile::Age:
      return shown(accountFileName(state.dataDrive, state.baseName, kAgeExtension));
    case StepFile::Marker:
      return "the marker file";
    case StepFile::NextProgram:
      return std::string(run_file::kNextProgramFile);
    case StepFile::None:
      break;
  }
  return {};
}

// Only the problem is escaped. The consequence goes out as it stands, so callers must pass
// printable text.
void Diagnostics::generationWarning(std::string_view problem, std::string_view consequence) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + shown(problem) + "; " +
                  std::string(consequence));
}

// Goes out through waitBegins instead of writeLine, so that the sink can tell a wait from a plain
// line. The lock path is escaped here, but holder is not.
void Diagnostics::waitingForLock(const std::string& lockPath, std::string_view holder) {
  sink_.waitBegins(std::string(kPrefix) + "waiting for " + std::string(holder) +
                   ", which holds the set's lock (" + shown(lockPath) +
                   "): one close-out of a set at a time");
}

void Diagnostics::generationSetting(std::string_view value, int kept) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + std::string(kGenerationsVariable) + "=" +
                  quotedValue(value) + " is not a number from 0 to " + std::to_string(kMostKept) +
                  "; " + std::to_string(kept) + " generations are kept");
}

// The text is written unescaped; the callers in this file pass names and paths through shown
// first.
void Diagnostics::hint(std::string_view text) {
  std::string line(kPrefix);
  line += "hint: ";
  line += text;
  sink_.writeLine(line);
}

// The part after the file's name appears only when the host reported a failure: its path, the
// operation and the reason. An error raised without a host call ends at the name.
std::string Diagnostics::errorLine(const RunError& failure, const FailurePlace& place,
                                   StepFile file, const RunState& state) const {
  std::string line(kPrefix);
  line += "error " + std::to_string(failure.number()) + " (" +
          std::string(errorText(failure.number())) + ") at step " + std::to_string(place.step) +
          ", " + stepDoing(place.step, file, place.record) + ": " + legacyName(file, state);
  if (const std::optional<HostFailure>& cause = failure.cause()) {
    line += " (" + shown(cause->path) + "): " + hostOperationName(cause->operation) + ": " +
            hostFailureText(*cause);
  }
  return line;
}

// The type is tested before the error number, so that a directory in the place of a hand-off file
// is named as such and does not end in the general "cannot be read". Of the missing files, only
// the base name's gets the remark about an earlier close-out and the list of today's sets, because
// a finished run deletes that file and leaves the drive's file alone.
void Diagnostics::handOffFileHint(const RunError& failure, StepFile file, const RunState& state) {
  const std::string name = legacyName(file, state);
  // The doubled backslashes leave \r\n as typed characters in the hint, and it is printf that
  // turns them into CR LF: printf 'ACME\r\n' followed by the redirection to the file.
  const std::string example = "for example printf '" +
                              std::string(file == StepFile::FileName ? "ACME" : "B") +
                              "\\r\\n' > " + name;
  if (const std::optional<FileType> type = notRegular(failure)) {
    hint(name + " is " + fileTypeName(*type) +
         ", not a regular file: the hand-off files are regular files; write it as one, " + example);
  } else if (failure.number() == error::kFileNotFound && file == StepFile::FileName) {
    hint(name +
         " is not in the current directory: a finished close-out deletes it, so the "
         "close-out may have run already (acctset generations shows when); to run one, write "
         "it, " +
         example + closedOutTodayText(state));
  } else if (failure.number() == error::kFileNotFound) {
    hint(name + " is not in the current directory: write it, " + example);
  } else if (failure.number() == error::kInputPastEnd) {
    hint(name + " is empty: its first line must name the " +
         (file == StepFile::FileName ? "account set" : "data drive"));
  } else {
    hint(name + " cannot be read; make it a readable file in the current directory");
  }
}

// Both lines are tested, since both become part of the account file names. Two hints come out when
// both hold a control byte, and none when neither does.
void Diagnostics::controlByteHint(const RunState& state) {
  const std::pair<std::string_view, const std::string*> lines[] = {
      {run_file::kFileName, &state.baseName}, {run_file::kDiskDrive, &state.dataDrive}};
  for (const auto& [name, text] : lines) {
    if (!holdsControlByte(*text)) continue;
    hint("the line of " + std::string(name) + ", \"" + shown(*text) +
         "\", holds a control byte; a file made with echo ends its line in LF only, but "
         "the suite ends lines with CR LF: printf '...\\r\\n' > " +
         std::string(name));
  }
}

// Stays silent when the drive's text is not one character, when that character is no drive letter,
// or when it leads to the current drive, because a drive variable would not explain the failure
// then.
void Diagnostics::missingDriveHint(const RunState& state) {
  if (state.dataDrive.size() != 1) return;
  const std::optional<std::uint8_t> drive = DiskFileName::driveOfLetter(state.dataDrive[0]);
  if (!drive || drives_.resolve(*drive) == drives_.currentDrive()) return;
  // Drive numbers start at 1 for A, so a resolved drive of 2 gives 'A' + 2 - 1, the letter B.
  const char letter = static_cast<char>('A' + drives_.resolve(*drive) - 1);
  const std::string variable = driveVariable(drives_.resolve(*drive));
  const std::optional<std::string> directory = drives_.directory(drives_.resolve(*drive));
  if (!directory) {
    hint(variable + " is not set or is empty: drive " + letter +
         " does not exist until it names the directory of the books");
  } else {
    hint(variable + "=" + shown(*directory) + " names no directory");
  }
}

void Diagnostics::notRegularHint(FileType type, StepFile file, const RunState& state,
                                 const std::string& hostPath) {
  hint(legacyName(file, state) + " (" + shown(hostPath) + ") is " + fileTypeName(type) +
       ", not a regular file: the run reads and writes regular files only, and it read and "
       "wrote nothing of this one");
}

// Used when neither file of the set is there. The list of sets has three outcomes: not made, which
// adds nothing; empty, which says that the drive has no set; and filled, which names them and ends
// in "and more" when the list was cut short.
void Diagnostics::missingSetHint(const RunState& state) {
  std::string text = legacyName(StepFile::Key, state) + " (" + shown(state.keyPath) + ") and " +
                     legacyName(StepFile::Age, state) + " (" + shown(state.agePath) +
                     ") are not there, and nothing was created, written or deleted: name a set "
                     "that is on drive " +
                     shown(state.dataDrive) + " in " + std::string(run_file::kFileName) +
                     " and run again";
  if (state.setsOnDrive) {
    if (state.setsOnDrive->empty()) {
      text += " (no set is on drive " + shown(state.dataDrive) + ")";
    } else {
      text += " (sets on drive " + shown(state.dataDrive) + ": ";
      for (std::size_t i = 0; i < state.setsOnDrive->size(); ++i) {
        if (i > 0) text += ", ";
        text += shown((*state.setsOnDrive)[i]);
      }
      text += state.moreSetsOnDrive ? ", and more)" : ")";
    }
  }
  hint(text);
}

// The missing file is either Key or Age, and the other one follows from it. It differs from
// missingSetHint in that one file is still there, so the advice is to restore or to move a file,
// not to pick another name.
void Diagnostics::halfSetHint(StepFile missing, const RunState& state) {
  const StepFile other = missing == StepFile::Key ? StepFile::Age : StepFile::Key;
  auto pathOf = [&](StepFile f) { return f == StepFile::Key ? state.keyPath : state.agePath; };
  hint(legacyName(missing, state) + " (" + shown(pathOf(missing)) + ") is missing, but " +
       legacyName(other, state) + " (" + shown(pathOf(other)) +
       ") is there: a set is both files, and nothing was created or written; restore the "
       "missing file from a copy of the books, or move the other one away for a new, empty set");
}

void Diagnostics::nextProgramHint(const RunError& failure) {
  const std::optional<FileType> type = notRegular(failure);
  // The type comes first here too, as it says more than an error number. Errors without a reason
  // of their own end in "cannot be read".
  const std::string why =
      type ? "is " + std::string(fileTypeName(*type)) + ", not a program file"
      : failure.number() == error::kOutOfMemory  ? "needs more memory than this process may use"
      : failure.number() == error::kFileNotFound ? "is not in the current directory"
                                                 : "cannot be read";
  hint(std::string(run_file::kNextProgramFile) + " " + why + "; " + startByHand());
}

// Writes the error line first, then follows at most one branch for hints; a failure that matches
// none gets the error line alone. The order of the branches matters: the steps that read the
// hand-off files come before the general test of the file type, since their hint also shows how to
// write the file.
void Diagnostics::error(const RunError& failure, const FailurePlace& place, const RunState& state) {
  // A place without a file of its own falls back to the file that belongs to its step.
  const StepFile file = place.file.value_or(stepFile(place.step));
  sink_.writeLine(errorLine(failure, place, file, state));

  const bool accountFileOpen = place.step == step::kOpenKeyFile || place.step == step::kOpenAgeFile;
  const std::optional<FileType> type = notRegular(failure);
  if (place.step == step::kReadBaseName || place.step == step::kReadDataDrive) {
    handOffFileHint(failure, file, state);
  } else if (type && place.step != step::kHandOver) {
    // The cause can be dereferenced because notRegular gives a type only when there is one. The
    // hand-over is kept out of this branch, as nextProgramHint words the type itself and adds how
    // to go on.
    notRegularHint(*type, file, state, failure.cause()->path);
  } else if (accountFileOpen && failure.number() == error::kFileNotFound && state.setMissing) {
    // Must be tested before the half set: both cases arrive with the same error number, and only
    // setMissing tells them apart.
    missingSetHint(state);
  } else if (accountFileOpen && failure.number() == error::kFileNotFound) {
    halfSetHint(file, state);
  } else if (accountFileOpen && failure.number() == error::kBadFileNumber) {
    controlByteHint(state);
  } else if (accountFileOpen && failure.number() == error::kTooManyFiles && !failure.cause()) {
    // Reached only without a host cause; the same error number with a cause gets no hint, since
    // the drive's variable is not what failed.
    missingDriveHint(state);
  } else if (place.step == step::kHandOver) {
    nextProgramHint(failure);
  } else if (failure.number() == error::kDiskFull && state.closeOutDue &&
             place.step < step::kDeleteHandOffFile) {
    // Offered only before the step that deletes the hand-off file, because running again needs
    // that file to name the set. The comparison relies on step numbers rising in the order of the
    // run.
    hint(
        "the disk is full; the books are safe: a close-out that stopped part way is "
        "finished by running it again once there is room");
  }
}

void Diagnostics::createdEmpty(StepFile file, const RunState& state, const std::string& hostPath) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + legacyName(file, state) + " (" +
                  shown(hostPath) +
                  ") did not exist and was created empty; a mistyped base name or drive makes "
                  "a new, empty account set");
}

// A file other than Key is worded as the bucket file. With a count of 12 and 10 records held, the
// line says that 12 is beyond the 10 records, so the last 2 read as zero bytes.
void Diagnostics::countBeyondFile(StepFile file, const RunState& state, std::int32_t count,
                                  std::uint64_t recordsHeld) {
  sink_.writeLine(std::string(kPrefix) + "warning: the " +
                  (file == StepFile::Key ? "index" : "bucket") + " record count " +
                  std::to_string(count) + " of the header is beyond the " +
                  std::to_string(recordsHeld) + " records " + legacyName(file, state) +
                  " holds; the records past its end read as zero bytes");
}

// Tells four causes apart, from the name outward. Equal names come from a dot in the base name or,
// failing that, from its length; different names reach one file through symbolic links when
// cause.links holds some, and through hard links when it is empty.
void Diagnostics::oneFile(const RunState& state, const std::string& hostPath,
                          const OneFileCause& cause) {
  std::string line = std::string(kPrefix) + "warning: " + legacyName(StepFile::Key, state) +
                     " and " + legacyName(StepFile::Age, state) + " lead to one file (" +
                     shown(hostPath) + "); ";
  if (cause.sameName && state.baseName.find('.') != std::string::npos) {
    line += "the base name " + quotedValue(state.baseName) +
            " holds a dot, which ends the name: the extension after it is taken for both";
  } else if (cause.sameName) {
    line += "a base name of " + std::to_string(DiskFileName::kNameAndExtensionBytes) +
            " characters or more leaves no room for the extension";
  } else if (cause.links.empty()) {
    line += shown(state.keyPath) + " and " + shown(state.agePath) + " are hard links of it";
  } else {
    for (std::size_t i = 0; i < cause.links.size(); ++i) {
      if (i > 0) line += " and ";
      line +=
          shown(cause.links[i].first) + " is a symbolic link to " + shown(cause.links[i].second);
    }
  }
  sink_.writeLine(line);
}

void Diagnostics::keepLogOff(StepFile file, const RunState& state, const std::string& hostPath) {
  sink_.keepLogOff(hostPath, legacyName(file, state));
}

// The generations directory is looked for beside the key file, so the path to keep the log out of
// is derived from keyPath.
void Diagnostics::keepLogOutOfGenerations(const std::string& keyPath) {
  sink_.keepLogOutOf(joinPath(directoryOf(keyPath), kGenerationsDirectory),
                     "the generations of the set");
}

void Diagnostics::notDeleted(const HostFailure& refusal) {
  sink_.writeLine(std::string(kPrefix) + "warning: " + std::string(run_file::kFileName) + " (" +
                  shown(refusal.path) +
                  ") could not be deleted: " + hostOperationName(refusal.operation) + ": " +
                  hostFailureText(refusal) + "; the next run will read it again");
}

// Worded before the next program is started, as completeRun passes it to handOver. When no
// close-out was due it returns early and says nothing of generations; otherwise a null generations
// pointer just leaves that part out.
std::string Diagnostics::summary(const RunState& state,
                                 const CloseOutGenerations* generations) const {
  std::string line(kPrefix);
  line += shown(state.baseName) + " on drive " + shown(state.dataDrive) + ": ";
  if (!state.closeOutDue) {
    // The flag is made a string of exactly one byte, so a flag of 0 still shows, as \x00, and does
    // not end the text.
    line += "no close-out due (flag \"" +
            shown(std::string(1, static_cast<char>(state.closeOutFlag))) + "\"), period " +
            std::to_string(state.periodAsRead) + " unchanged; starting KORVAN";
    return line;
  }
  line += "closed out, period " + std::to_string(state.periodAsRead) + " -> " +
          std::to_string(state.currentPeriod) + ", " + std::to_string(state.accountsRolledUp) +
          " accounts rolled up, " + std::to_string(state.bucketRecordsCleared) +
          " bucket records cleared; ";
  if (generations != nullptr) line += savedGeneration(*generations) + "; ";
  line += "starting KORVAN";
  return line;
}

// An empty refusal means that the host refused nothing and the program file itself was too short.
void Diagnostics::notStarted(const std::string& hostPath,
                             const std::optional<HostFailure>& refusal) {
  sink_.writeLine(std::string(kPrefix) + std::string(run_file::kNextProgramFile) + " (" +
                  shown(hostPath) + ") could not be started: " +
                  (refusal ? hostFailureText(*refusal)
                           : std::string("the file is shorter than its header declares")));
  hint(startByHand());
}

}  // namespace closeout
