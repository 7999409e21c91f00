// The one failure type of the run, and the error numbers it carries.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "host/host_file_system.h"
#include "numbers/mbf_double.h"

namespace closeout {

// Error numbers of the legacy runtime. The operator sees the number; the text is
// shown only by the fallback report of the error trap.
namespace error {
inline constexpr std::uint8_t kIllegalFunctionCall = 5;
inline constexpr std::uint8_t kOverflow = 6;
inline constexpr std::uint8_t kOutOfMemory = 7;
inline constexpr std::uint8_t kFieldOverflow = 50;
inline constexpr std::uint8_t kBadFileNumber = 52;
inline constexpr std::uint8_t kFileNotFound = 53;
inline constexpr std::uint8_t kBadFileMode = 54;
inline constexpr std::uint8_t kFileAlreadyOpen = 55;
inline constexpr std::uint8_t kDiskFull = 61;
inline constexpr std::uint8_t kInputPastEnd = 62;
inline constexpr std::uint8_t kBadRecordNumber = 63;
inline constexpr std::uint8_t kBadFileName = 64;
inline constexpr std::uint8_t kTooManyFiles = 67;
inline constexpr std::uint8_t kDiskWriteProtect = 70;
inline constexpr std::uint8_t kDiskNotReady = 71;
inline constexpr std::uint8_t kDiskMediaError = 72;
}  // namespace error

// Raised by every operation that fails; taken only by the error trap, which adds
// the step number. A failure that came from the host carries what the host
// reported, for the diagnostics.
class RunError : public std::exception {
 public:
  explicit RunError(std::uint8_t number) noexcept : number_(number) {}
  RunError(std::uint8_t number, HostFailure cause) : number_(number), cause_(std::move(cause)) {}

  std::uint8_t number() const noexcept { return number_; }
  const std::optional<HostFailure>& cause() const noexcept { return cause_; }
  const char* what() const noexcept override;

 private:
  std::uint8_t number_;
  std::optional<HostFailure> cause_;
};

// The value of a number routine; its overflow raised as error 6.
template <class T>
T orOverflow(NumberResult<T> result) {
  if (result.overflow) throw RunError(error::kOverflow);
  return result.value;
}

// The runtime's message text for an error number, or "Unprintable error" for a
// number that has none.
std::string_view errorText(std::uint8_t number) noexcept;

}  // namespace closeout
