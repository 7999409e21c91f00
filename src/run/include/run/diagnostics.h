// The run's diagnostic lines, beside the screen: one line each, beginning with
// "closeout:", for a log or a scheduler. They never repeat the screen's wording,
// so that a log holding both streams shows the screen's lines once. The lines are
// formatted here and written by the host's DiagnosticSink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/steps.h"
#include "files/drive_map.h"
#include "files/run_error.h"
#include "host/diagnostic_sink.h"
#include "run/run_state.h"

namespace closeout {

class CloseOutGenerations;

// Where a failure happened: the step, the record it was on, and the file it used
// where that is not the step's own (kSteps).
struct FailurePlace {
  step::Number step = 0;
  std::int32_t record = 0;
  std::optional<StepFile> file;
};

// Why the KEY and the AGE name lead to one file.
struct OneFileCause {
  // The two names are one 8.3 name: a base name of 11 characters or more.
  bool sameName = false;
  // Otherwise the host paths that are symbolic links, each with what it holds;
  // none: the two host paths are hard links of one file.
  std::vector<std::pair<std::string, std::string>> links;
};

class Diagnostics {
 public:
  Diagnostics(DiagnosticSink& sink, const DriveMap& drives) : sink_(sink), drives_(drives) {}

  // The error the trap reported, and a hint where its cause is known.
  void error(const RunError& failure, const FailurePlace& place, const RunState& state);
  // An account file that did not exist and was created empty.
  void createdEmpty(StepFile file, const RunState& state, const std::string& hostPath);
  // A header count beyond the records the file holds.
  void countBeyondFile(StepFile file, const RunState& state, std::int32_t count,
                       std::uint64_t recordsHeld);
  // The KEY and the AGE name lead to one file, at hostPath.
  void oneFile(const RunState& state, const std::string& hostPath, const OneFileCause& cause);
  // A file of the run, at its host path: the log never goes into it.
  void keepLogOff(StepFile file, const RunState& state, const std::string& hostPath);
  // The set's generations (books/generations.h), in the books' directory: the log is never there.
  void keepLogOutOfGenerations(const std::string& keyPath);
  // FILENAME stayed: the system refused to delete it.
  void notDeleted(const HostFailure& refusal);
  // The line of a run that hands over: what the run did, and for a close-out
  // that was due, the generation that undoes it (none without `generations`).
  std::string summary(const RunState& state, const CloseOutGenerations* generations) const;
  // The next program could not be started after the books were closed: the
  // host's refusal, or none when the file is not a whole program.
  void notStarted(const std::string& hostPath, const std::optional<HostFailure>& refusal);
  void write(std::string_view line) { sink_.writeLine(line); }
  // The screen shows all it will: the lines held while it was in use go out.
  void screenComplete() { sink_.screenComplete(); }

  // The generations of the set (run/generations.h): what could not be done, and
  // what the run does instead.
  void generationWarning(std::string_view problem, std::string_view consequence);
  // Another process holds the set's lock: the run waits for it. holder names it
  // (SetLockAttempt::holderName).
  void waitingForLock(const std::string& lockPath, std::string_view holder);
  // The wait for the lock is over, however it ended.
  void lockWaitEnded() { sink_.waitEnded(); }
  // CLOSEOUT_GENERATIONS holds no number the run takes.
  void generationSetting(std::string_view value, int kept);

 private:
  std::string legacyName(StepFile file, const RunState& state) const;
  std::string errorLine(const RunError& failure, const FailurePlace& place, StepFile file,
                        const RunState& state) const;
  void hint(std::string_view text);
  void handOffFileHint(const RunError& failure, StepFile file, const RunState& state);
  void controlByteHint(const RunState& state);
  void missingDriveHint(const RunState& state);
  void nextProgramHint(const RunError& failure);
  void notRegularHint(FileType type, StepFile file, const RunState& state,
                      const std::string& hostPath);
  void halfSetHint(StepFile missing, const RunState& state);
  void missingSetHint(const RunState& state);

  DiagnosticSink& sink_;
  const DriveMap& drives_;
};

}  // namespace closeout
