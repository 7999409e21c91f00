// The 8.3 name rules over arbitrary bytes: a name is parsed or refused with its
// error number, and the host file name of every accepted name stays inside its
// drive's directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/disk_file_name.h"
#include "files/drive_map.h"
#include "files/run_error.h"
#include "fuzz_support.h"

namespace {

using closeout::DiskFileName;
using closeout::fuzzing::require;

// The host name is joined to a drive's directory: a '/' would lead into another directory, a NUL
// would end the path early in a C call, and '.' or '..' would name a directory instead of a file
// in it.
void checkHostName(const DiskFileName& name) {
  const std::string host = closeout::hostFileName(name);
  require(!host.empty(), "a host file name is never empty");
  require(host.find('/') == std::string::npos, "a host file name has no '/'");
  require(host.find('\0') == std::string::npos, "a host file name has no NUL");
  require(host != "." && host != "..", "a host file name is not '.' or '..'");
}

void parseAs(std::string_view text, DiskFileName::Purpose purpose) {
  // The error number expected for a refusal depends on the purpose: bad file number for opening,
  // bad file name for deletion.
  const int refusal = purpose == DiskFileName::Purpose::Open ? closeout::error::kBadFileNumber
                                                             : closeout::error::kBadFileName;
  try {
    const DiskFileName name = DiskFileName::parse(text, purpose);
    require(name.drive <= DiskFileName::kLastDrive, "a drive is 0 to 25");
    // A device is accepted when opening, so only the deletion purpose rules it out.
    require(!(name.device && purpose == DiskFileName::Purpose::Deletion),
            "a deletion names no device");
    // Runs inside the try, so a RunError raised while forming the host name is held to the same
    // number. Other exception types are not caught and end the fuzz run.
    checkHostName(name);
  } catch (const closeout::RunError& failure) {
    require(failure.number() == refusal, "a refused name raises the purpose's error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built with an explicit length, so NUL bytes within the input reach the parser and an empty
  // input is tried as an empty name.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parseAs(text, DiskFileName::Purpose::Open);
  parseAs(text, DiskFileName::Purpose::Deletion);
  try {
    const DiskFileName program = DiskFileName::parseProgramName(text);
    require(program.drive <= DiskFileName::kLastDrive, "a program's drive is 0 to 25");
    // Only the letters a to z are ruled out; digits, blanks and other bytes pass.
    for (std::uint8_t byte : program.name) require(byte < 'a' || byte > 'z', "upper case");
    checkHostName(program);
  } catch (const closeout::RunError& failure) {
    require(failure.number() == closeout::error::kBadFileNumber, "a bad program name is 52");
  }
  return 0;
}
