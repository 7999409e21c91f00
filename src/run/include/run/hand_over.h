// Starting the next program of the suite in place of the run.
#pragma once

#include <string_view>

#include "run/run.h"

namespace closeout {

// The program name follows DiskFileName::parseProgramName. Fails with 52 for a
// name that rule refuses or a drive that does not exist, 53 when the
// program file does not exist, 7 when its image does not fit into memory, 71 or
// 72 when it cannot be read. Past those checks it closes every slot, ends the
// screen line, writes the summary line to the diagnostics and starts the
// program; when that fails it prints "Error in EXE file" and ends the process.
// It never returns otherwise.
void handOver(std::string_view programName, const RunParts& parts, std::string_view summary);

}  // namespace closeout
