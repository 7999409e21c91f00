#include "run/close_out.h"

#include <memory>

#include "console/console.h"
#include "console/terminal.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "run/run.h"

namespace closeout {

int runCloseOut(const Host& host) {
  const DriveMap drives = DriveMap::fromEnvironment(host.environment);
  FileTable files(host.files, drives);
  const std::unique_ptr<Terminal> terminal = makeTerminal(host.terminal);
  Console console(*terminal);
  Diagnostics diagnostics(host.diagnostics, drives);
  Run run({host.files, drives, files, console, host.process, diagnostics});
  return run.execute();
}

}  // namespace closeout
