// The close-out program: wires the host's files, drives and terminal to the run.
#include <csignal>
#include <memory>

#include "console/console.h"
#include "console/terminal.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "files/host_file_system.h"
#include "run/run.h"

int main() {
  // The break key has no effect during the run.
  std::signal(SIGINT, SIG_IGN);

  std::unique_ptr<closeout::HostFileSystem> host = closeout::makePosixFileSystem();
  closeout::DriveMap drives = closeout::DriveMap::fromEnvironment();
  closeout::FileTable files(*host, drives);
  std::unique_ptr<closeout::Terminal> terminal = closeout::makeStdoutTerminal();
  closeout::Console console(*terminal, files);
  closeout::Run run(files, console);
  return run.execute();
}
