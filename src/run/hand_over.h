// Starting the next program of the suite in place of the run.
#pragma once

#include <string_view>

#include "console/console.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "files/host_file_system.h"
#include "run/process_host.h"

namespace closeout {

struct HandOverHost {
  FileTable& files;
  const DriveMap& drives;
  HostFileSystem& hostFiles;
  Console& console;
  ProcessHost& process;
};

// The program name is an optional drive letter and colon, a name of up to 8
// characters and an optional extension ("EXE" when none is given), in upper case.
// Fails with 52 for a wildcard, a missing drive or an empty name, 53 when the
// program file does not exist, 7 when its image does not fit into memory, 71 or
// 72 when it cannot be read. Past those checks it closes every slot, ends the
// screen line and starts the program; when that fails it prints "Error in EXE
// file" and ends the process. It never returns otherwise.
void handOver(std::string_view programName, HandOverHost host);

}  // namespace closeout
