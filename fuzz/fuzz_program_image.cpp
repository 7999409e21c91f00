// The program-file check over arbitrary bytes: ELF and "#!" headers, however
// broken, give an image description, never a read outside the file or a crash.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "host/memory_file_system.h"
#include "host/program_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using closeout::fuzzing::require;
  closeout::MemoryFileSystem memory;
  memory.put("./KORVAN.EXE", {data, data + size});
  closeout::HostResult<std::unique_ptr<closeout::HostFile>> file =
      memory.open("./KORVAN.EXE", closeout::FileAccess::ReadOnly);
  require(file.ok() && file.value() != nullptr, "the file opens");

  closeout::HostResult<closeout::ProgramImage> image = closeout::inspectProgramImage(*file.value());
  require(image.ok(), "an in-memory file reads without failure");
  const bool script = size >= 2 && data[0] == '#' && data[1] == '!';
  require(script == (image.value().kind == closeout::ProgramImage::Kind::Script),
          "a script is a file that starts with #!");
  if (image.value().kind != closeout::ProgramImage::Kind::Elf) {
    require(image.value().memoryNeeded == 0, "only an ELF image needs memory");
    require(image.value().complete, "only an ELF image can be incomplete");
  }
  return 0;
}
