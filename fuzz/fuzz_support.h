// What the fuzz targets share: a check that stops the fuzzer with a report when
// a property of the code under test does not hold, and the in-memory host parts
// a whole run needs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/diagnostic_sink.h"
#include "host/process_host.h"
#include "host/terminal_device.h"

namespace closeout::fuzzing {

// A property that must hold for every input; a broken one is a finding.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Standard output as a terminal or a transcript, its bytes dropped.
class DiscardingTerminal : public TerminalDevice {
 public:
  DiscardingTerminal(bool terminal, int columns) : terminal_(terminal), columns_(columns) {}
  void write(std::string_view bytes) override { written_ += bytes.size(); }
  bool isTerminal() override { return terminal_; }
  int columns() override { return columns_; }
  std::size_t written() const { return written_; }

 private:
  bool terminal_;
  int columns_;
  std::size_t written_ = 0;
};

// Diagnostic lines, counted and dropped.
// A clock that stands still: the screen goes out only when the run flushes it,
// so a run over the same input does the same things every time.
class StillClock : public Clock {
 public:
  std::int64_t nanoseconds() override { return 0; }
};

class DiscardingDiagnostics : public DiagnosticSink {
 public:
  void writeLine(std::string_view) override { ++lines; }
  std::size_t lines = 0;
};

// Thrown by the process host where the real one would not return: the program
// is replaced or the process ends. Only the fuzz target catches it.
struct RunLeftTheProcess {
  int status;
  bool handedOver;
};

// Records the hand-over and ends the run by unwinding to the fuzz target.
class RecordingProcessHost : public ProcessHost {
 public:
  std::uint64_t memoryLimit() override { return std::uint64_t{1} << 32; }
  HostFailure replaceProcess(const std::string& path) override {
    started = path;
    throw RunLeftTheProcess{0, true};
  }
  void writeStandardOutput(std::string_view text) override { standardOutput += text; }
  [[noreturn]] void endProcess(int status) override { throw RunLeftTheProcess{status, false}; }

  std::string started;
  std::string standardOutput;
};

}  // namespace closeout::fuzzing
