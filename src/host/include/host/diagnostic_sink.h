// Where the run's diagnostic lines go: plain one-line messages beside the screen,
// for a log or a scheduler. The run formats them; the sink only writes them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/environment.h"

namespace closeout {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One whole line, without its line end. Writing cannot fail: a line the host
  // refuses is lost, and the run goes on.
  virtual void writeLine(std::string_view line) = 0;
  // A file of the run (a hand-off file, a book, the marker file, the next
  // program) at its host path, which need not exist yet: no line is ever written
  // into it, whatever name the log is given. `name` is how a warning names it.
  virtual void keepLogOff(const std::string& hostPath, std::string_view name) {
    (void)hostPath;
    (void)name;
  }
  // A directory of the run's own (the set's generations), which need not exist
  // yet: no line is ever written into a file in it or below it.
  virtual void keepLogOutOf(const std::string& hostPath, std::string_view name) {
    (void)hostPath;
    (void)name;
  }
  // The screen's output is complete: the run has ended, or the next program is
  // about to start. A sink that shares the display with the screen holds its
  // lines until now, then writes them below what the screen shows, and from
  // then on writes each line as it comes.
  virtual void screenComplete() {}
  // The run waits (for another close-out of the set); `line` says for what. It
  // is written as any line is, and a sink that shares the display with the
  // screen also shows it there at once, until waitEnded() takes it away and
  // leaves the display as it was.
  virtual void waitBegins(std::string_view line) { writeLine(line); }
  virtual void waitEnded() {}
};

// The real sink: standard error, and the file named by CLOSEOUT_LOG when that is
// set.
//
// Standard error that is not a terminal gets each line as it is written. A
// terminal gets them once the screen's output is complete, the same lines in
// the same order, each as it stands (the terminal wraps a long one); the line
// of a wait shows at once in the row of the cursor, cut short of the last column,
// and is erased when the wait ends, the cursor put back.
//
// The log is opened for each line (created when missing) and closed again, so
// that the run holds no descriptor of its own; each of its lines begins with
// the time (RFC 3339, UTC, to the second) and "closeout[PID]:" in place of
// "closeout:". The log is only ever a regular file or a new one, and never a
// file kept off it; a log refused for either reason gets no line, and the sink
// says so once, in a warning line of its own on standard error.
std::unique_ptr<DiagnosticSink> makePosixDiagnosticSink(const Environment& environment);

}  // namespace closeout
