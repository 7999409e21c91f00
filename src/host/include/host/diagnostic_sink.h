// Where the run's diagnostic lines go: plain one-line messages beside the screen,
// for a log or a scheduler. The run formats them; the sink only writes them.
#pragma once

#include <memory>
#include <string_view>

#include "host/environment.h"

namespace closeout {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One whole line, without its line end. Writing cannot fail: a line the host
  // refuses is lost, and the run goes on.
  virtual void writeLine(std::string_view line) = 0;
};

// The real sink: standard error when it is not a terminal, and the file named
// by CLOSEOUT_LOG when that is set, opened for each line (created when missing)
// and closed again, so that the run holds no descriptor of its own.
std::unique_ptr<DiagnosticSink> makePosixDiagnosticSink(const Environment& environment);

}  // namespace closeout
