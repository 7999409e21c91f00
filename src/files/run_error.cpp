/*
 * Maps error numbers to message texts. The exception stores no text of its own: what() looks it up
 * from the number at each call.
 */
#include "files/run_error.h"

namespace closeout {

// data() serves as a C string only because errorText returns string literals, which end in a zero
// byte and live for the whole run. A text built at run time would break this.
const char* RunError::what() const noexcept { return errorText(number_).data(); }

std::string_view errorText(std::uint8_t number) noexcept {
  switch (number) {
    case error::kIllegalFunctionCall:
      return "Illegal function call";
    case error::kOverflow:
      return "Overflow";
    case error::kOutOfMemory:
      return "Out of memory";
    case error::kFieldOverflow:
      return "FIELD overflow";
    case error::kBadFileNumber:
      return "Bad file number";
    case error::kFileNotFound:
      return "File not found";
    case error::kBadFileMode:
      return "Bad file mode";
    case error::kFileAlreadyOpen:
      return "File already open";
    case error::kDiskFull:
      return "Disk full";
    case error::kInputPastEnd:
      return "Input past end";
    case error::kBadRecordNumber:
      return "Bad record number";
    case error::kTooManyFiles:
      return "Too many files";
    case error::kDiskWriteProtect:
      return "Disk Write Protect";
    case error::kDiskNotReady:
      return "Disk not Ready";
    case error::kDiskMediaError:
      return "Disk Media Error";
    default:
      return "Unprintable error";
  }
}

}  // namespace closeout
