// File names of the legacy system: an optional drive or device prefix and an 8.3 name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace closeout {

struct DiskFileName {
  static constexpr std::uint8_t kCurrentDrive = 0;
  static constexpr std::uint8_t kLastDrive = 25;  // Y; there is no drive Z

  // The bytes of an 8.3 name: the name, then the extension.
  static constexpr std::size_t kNameBytes = 8;
  static constexpr std::size_t kExtensionBytes = 3;
  static constexpr std::size_t kNameAndExtensionBytes = kNameBytes + kExtensionBytes;

  enum class Purpose { Open, Deletion };

  std::uint8_t drive = kCurrentDrive;           // 0 = current drive, 1..25 = A..Y
  bool device = false;                          // a device prefix such as LPT1: was given
  std::array<std::uint8_t, kNameBytes> name{};  // blank-filled, bytes unchanged
  std::array<std::uint8_t, kExtensionBytes> extension{};

  // The name rules: error 52 for an open, 64 for a deletion (where a device prefix
  // is an error too).
  static DiskFileName parse(std::string_view nameText, Purpose purpose = Purpose::Open);
  // The name of a program to start: an optional drive letter and colon, a name of
  // up to 8 characters and an optional extension ("EXE" when none is given), in
  // upper case. Error 52 for a wildcard, a bad drive, an empty or a long name.
  static DiskFileName parseProgramName(std::string_view programName);
  // The drive of a one-letter prefix: A to Y in either case give 1 to 25, "@" the
  // current drive; any other character names no drive.
  static std::optional<std::uint8_t> driveOfLetter(char letter);

  friend bool operator==(const DiskFileName&, const DiskFileName&) = default;
};

}  // namespace closeout
