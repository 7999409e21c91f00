/*
 * Builds the objects of one close-out run on top of a Host, executes the run and hands its result
 * back in a CloseOutEnding. The objects live on the stack of runCloseOut, and later ones take
 * references or pointers to earlier ones, so the order of the declarations matters and Run comes
 * last. Diagnostics write through AfterTheScreen, which flushes the console before it passes on a
 * line, the start of a wait or the end of the screen.
 */
#include "run/close_out.h"

#include <memory>

#include "console/console.h"
#include "console/terminal.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "run/run.h"

namespace closeout {
namespace {

// Each diagnostic line goes out after everything the screen shows so far, so
// that a log holding both streams keeps their order.
class AfterTheScreen final : public DiagnosticSink {
 public:
  AfterTheScreen(DiagnosticSink& sink, Console& console) : sink_(sink), console_(console) {}
  void writeLine(std::string_view line) override {
    console_.flushScreen();
    sink_.writeLine(line);
  }
  void keepLogOff(const std::string& hostPath, std::string_view name) override {
    sink_.keepLogOff(hostPath, name);
  }
  void keepLogOutOf(const std::string& hostPath, std::string_view name) override {
    sink_.keepLogOutOf(hostPath, name);
  }
  void screenComplete() override {
    console_.flushScreen();
    sink_.screenComplete();
  }
  void waitBegins(std::string_view line) override {
    console_.flushScreen();
    sink_.waitBegins(line);
  }
  void waitEnded() override { sink_.waitEnded(); }

 private:
  DiagnosticSink& sink_;
  Console& console_;
};

}  // namespace

CloseOutEnding runCloseOut(const Host& host) {
  CloseOutEnding ending;
  runCloseOut(host, ending);
  return ending;
}

std::string stopLine(const RunStop& stop) { return ErrorTrap::errorLine(stop.error, stop.step); }

// The caller owns ending, so whatever the run has put there can still be read if an exception
// leaves this function; the form that returns it by value would lose it.
void runCloseOut(const Host& host, CloseOutEnding& ending) {
  const DriveMap drives = DriveMap::fromEnvironment(host.environment);
  FileTable files(host.files, drives);
  const std::unique_ptr<Terminal> terminal = makeTerminal(host.terminal, host.clock);
  Console console(*terminal);
  AfterTheScreen sink(host.diagnostics, console);
  Diagnostics diagnostics(sink, drives);
  CloseOutGenerations generations(host.files, host.clock, host.environment, diagnostics);
  Run run({host.files, drives, files, console, host.process, diagnostics, &generations, &ending});
  ending.status = run.execute();
  diagnostics.screenComplete();
}

}  // namespace closeout
