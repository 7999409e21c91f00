#include "run/hand_over.h"

#include "files/host_errors.h"
#include "files/run_error.h"
#include "host/program_image.h"

namespace closeout {
namespace {

constexpr std::string_view kErrorInExeFile = "\r\nError in EXE file\r\n";
constexpr int kStatusExeFailed = 1;

}  // namespace

void handOver(std::string_view programName, const RunParts& host, std::string_view summary) {
  const DiskFileName name = DiskFileName::parseProgramName(programName);
  const std::optional<std::string> path = host.drives.hostPath(name, host.hostFiles);
  if (!path) throw RunError(error::kBadFileNumber);
  std::unique_ptr<HostFile> programFile = take(host.hostFiles.open(*path, FileAccess::ReadOnly));
  if (!programFile) throw RunError(error::kFileNotFound);
  checkRegularFile(*programFile);
  const ProgramImage image = take(inspectProgramImage(*programFile));
  programFile.reset();
  if (image.memoryNeeded > host.process.memoryLimit()) throw RunError(error::kOutOfMemory);

  // The point of no return: nothing from here reaches the error trap. The books
  // are complete on disk; a close the host reports as failed changes none of it.
  (void)host.files.closeAll();
  host.console.screenNewLine();
  host.console.releaseTerminal();
  host.diagnostics.write(summary);
  const int refusal = image.complete ? host.process.replaceProcess(*path) : 0;
  host.diagnostics.notStarted(*path, refusal);
  host.process.writeStandardOutput(kErrorInExeFile);
  host.process.endProcess(kStatusExeFailed);
}

}  // namespace closeout
