// What the header of a program file declares, in the host's executable format:
// an ELF file for this machine, or a script that starts with "#!".
#pragma once

#include <cstdint>

#include "host/host_file_system.h"

namespace closeout {

struct ProgramImage {
  enum class Kind { Elf, Script, Unknown };

  Kind kind = Kind::Unknown;
  // Address space the loadable segments take.
  std::uint64_t memoryNeeded = 0;
  // False when the file is shorter than the headers and segments it declares.
  bool complete = true;
};

// Reads the header of the program file.
HostResult<ProgramImage> inspectProgramImage(HostFile& file);

}  // namespace closeout
