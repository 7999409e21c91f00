// Memory running out while the run's diagnostics build their lines: every
// allocation of each line is failed in turn (support/allocation_failure.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "host/memory_diagnostic_sink.h"
#include "run/diagnostics.h"
#include "support/allocation_failure.h"

namespace closeout {
namespace {

TEST(DiagnosticsAllocationFailureTest, EachLineIsWrittenWholeOrNotAtAll) {
  // Index 1 is the only drive with a directory; state uses it as B, and the D of otherDrive is
  // left without one.
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = "/books";
  const DriveMap drives(DriveMap::kDefaultCurrentDrive, directories);
  RunState state;
  state.baseName = "ACME";
  state.dataDrive = "B";
  state.keyPath = "/books/ACME.KEY";
  state.agePath = "/books/ACME.AGE";
  RunState otherDrive = state;
  otherDrive.dataDrive = "D";
  // The base name ends in a newline, so a line that quotes it has a control character to deal
  // with.
  RunState echoed = state;
  echoed.baseName = "ACME\n";
  const FailurePlace handOver{step::kHandOver, 0, std::nullopt};
  const FailurePlace openKey{step::kOpenKeyFile, 0, std::nullopt};
  const struct {
    const char* name;
    // These functions capture the states by reference and are called again and again by the loop
    // below, so they must leave them unchanged. Each call builds its error anew, which puts the
    // allocations for that error's texts inside the part being tested.
    std::function<void(Diagnostics&)> write;
  } cases[] = {
      {"KORVAN.EXE a FIFO",
       [&](Diagnostics& d) {
         d.error(RunError(error::kDiskMediaError,
                          HostFailure(HostOperation::Open, FileType::Fifo, "./KORVAN.EXE")),
                 handOver, state);
       }},
      {"KORVAN.EXE too large",
       [&](Diagnostics& d) { d.error(RunError(error::kOutOfMemory), handOver, state); }},
      {"KORVAN.EXE missing",
       [&](Diagnostics& d) { d.error(RunError(error::kFileNotFound), handOver, state); }},
      {"KORVAN.EXE unreadable",
       [&](Diagnostics& d) {
         d.error(RunError(error::kDiskMediaError,
                          HostFailure(HostOperation::Read, EIO, "./KORVAN.EXE")),
                 handOver, state);
       }},
      {"KORVAN.EXE refused",
       [&](Diagnostics& d) {
         d.notStarted("./KORVAN.EXE", HostFailure(HostOperation::Start, EACCES, "./KORVAN.EXE"));
       }},
      {"KORVAN.EXE cut short", [&](Diagnostics& d) { d.notStarted("./KORVAN.EXE", std::nullopt); }},
      {"a drive without a directory",
       [&](Diagnostics& d) { d.error(RunError(error::kTooManyFiles), openKey, otherDrive); }},
      {"a base name made with echo",
       [&](Diagnostics& d) { d.error(RunError(error::kBadFileNumber), openKey, echoed); }},
      {"the KEY file a socket",
       [&](Diagnostics& d) {
         d.error(RunError(error::kDiskMediaError,
                          HostFailure(HostOperation::Open, FileType::Socket, state.keyPath)),
                 openKey, state);
       }},
      {"FILENAME kept",
       [&](Diagnostics& d) {
         d.notDeleted(HostFailure(HostOperation::Delete, EPERM, "./FILENAME"));
       }},
      {"a count beyond the file",
       [&](Diagnostics& d) { d.countBeyondFile(StepFile::Age, state, 9, 6); }},
      {"one file by links",
       [&](Diagnostics& d) {
         // Built inside the call, like the errors above, so its link texts are allocated afresh on
         // each attempt.
         OneFileCause cause;
         cause.links = {{state.keyPath, "shared"}, {state.agePath, "shared"}};
         d.oneFile(state, "/books/shared", cause);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback runs again for each failed allocation, so it makes its own sink and
    // Diagnostics; lines left by an earlier attempt would otherwise mix with the next. It returns
    // what reached the sink, joined, or an empty string when no line was written.
    const long allocations = testing::failEachAllocation([&] {
      MemoryDiagnosticSink sink;
      Diagnostics diagnostics(sink, drives);
      c.write(diagnostics);
      std::string lines;
      for (const std::string& line : sink.lines()) lines += line + "\n";
      return lines;
    });
    // A count of zero would mean that no allocation was failed and the case had tested nothing.
    EXPECT_GT(allocations, 0);
  }
}

}  // namespace
}  // namespace closeout
