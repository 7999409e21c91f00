#include "run/hand_over.h"

#include "files/host_errors.h"
#include "files/run_error.h"
#include "host/program_image.h"

namespace closeout {
namespace {

constexpr std::string_view kErrorInExeFile = "\r\nError in EXE file\r\n";
constexpr int kStatusExeFailed = 1;

}  // namespace

void handOver(std::string_view programName, const RunParts& parts, std::string_view summary) {
  const DiskFileName name = DiskFileName::parseProgramName(programName);
  const std::optional<std::string> path = parts.drives.hostPath(name, parts.hostFiles);
  if (!path) throw RunError(error::kBadFileNumber);
  std::unique_ptr<HostFile> programFile = take(parts.hostFiles.open(*path, FileAccess::ReadOnly));
  if (!programFile) throw RunError(error::kFileNotFound);
  checkRegularFile(*programFile);
  const ProgramImage image = take(inspectProgramImage(*programFile));
  programFile.reset();
  if (image.memoryNeeded > parts.process.memoryLimit()) throw RunError(error::kOutOfMemory);

  // The point of no return: nothing from here reaches the error trap. The books
  // are complete on disk; a close the host reports as failed changes none of it.
  if (parts.ending) parts.ending->handedOver = true;
  (void)parts.files.closeAll();
  parts.console.screenNewLine();
  parts.console.releaseTerminal();
  parts.diagnostics.write(summary);
  parts.diagnostics.screenComplete();
  std::optional<HostFailure> refusal;
  if (image.complete) refusal = parts.process.replaceProcess(*path);
  parts.diagnostics.notStarted(*path, refusal);
  parts.process.writeStandardOutput(kErrorInExeFile);
  parts.process.endProcess(kStatusExeFailed);
}

}  // namespace closeout
