// TextFile::readLine over arbitrary file bytes: lines are read until the input
// runs out (error 62), each line item at most 255 bytes, and the reading ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/run_error.h"
#include "files/text_file.h"
#include "fuzz_support.h"
#include "host/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using closeout::fuzzing::require;
  closeout::MemoryFileSystem memory;
  memory.put("./FILENAME", {data, data + size});
  closeout::HostResult<std::unique_ptr<closeout::HostFile>> host =
      memory.open("./FILENAME", closeout::FileAccess::ReadOnly);
  require(host.ok() && host.value() != nullptr, "the file opens");

  closeout::WriteCount writes;
  try {
    closeout::TextFile file(closeout::OpenMode::Input, closeout::DiskFileName::parse("FILENAME"),
                            std::move(host.value()), writes);
    // Every line but the last takes at least one byte of the file.
    for (std::size_t line = 0;; ++line) {
      require(line <= size + 1, "reading lines ends");
      const std::string item = file.readLine();
      require(item.size() <= closeout::TextFile::kMaxLineItem, "a line item is 255 bytes at most");
    }
  } catch (const closeout::RunError& failure) {
    require(failure.number() == closeout::error::kInputPastEnd, "the input ends with error 62");
  }
  return 0;
}
