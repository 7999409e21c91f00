// The close-out program: wires the host's files, drives, terminal and process to
// the run.
#include <cstdio>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "files/host_file_system.h"
#include "run/process_host.h"
#include "run/run.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  // Only a lone argument is compared with the two options. With two or more, "--help" included,
  // the run starts and the arguments go to the process host.
  if (argc == 2) {
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "--version") {
      std::fputs(argument == "--help" ? closeout::usageText() : closeout::versionText(), stdout);
      return 0;
    }
  }

  // Each object below borrows from those above it, so the order of declaration matters: locals are
  // destroyed in reverse, and the run, which holds references to five of them, goes first.
  std::unique_ptr<closeout::ProcessHost> process = closeout::makePosixProcessHost(argc, argv);
  std::unique_ptr<closeout::HostFileSystem> hostFiles = closeout::makePosixFileSystem();
  closeout::DriveMap drives = closeout::DriveMap::fromEnvironment();
  closeout::FileTable files(*hostFiles, drives);
  std::unique_ptr<closeout::Terminal> terminal = closeout::makeStdoutTerminal();
  closeout::Console console(*terminal, files);
  closeout::Run run({*hostFiles, drives, files, console, *process});
  return run.execute();
}
