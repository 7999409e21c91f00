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
};

// The real sink: standard error when it is not a terminal, and the file named
// by CLOSEOUT_LOG when that is set, opened for each line (created when missing)
// and closed again, so that the run holds no descriptor of its own. The log is
// only ever a regular file or a new one, and never a file kept off it; a log
// refused for either reason gets no line, and the sink says so once, in a
// warning line of its own.
std::unique_ptr<DiagnosticSink> makePosixDiagnosticSink(const Environment& environment);

}  // namespace closeout
