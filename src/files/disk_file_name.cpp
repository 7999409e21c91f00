/*
 * Turns name texts into a drive, a device flag and blank-filled name and extension fields, or
 * throws a RunError. Two sets of rules share the drive letters: parse walks the bytes, keeps their
 * case and cuts off what is too long, while parseProgramName splits at the first dot, converts to
 * upper case and refuses what is too long.
 */
#include "files/disk_file_name.h"

#include <algorithm>

#include "files/run_error.h"

namespace closeout {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::size_t kProgramNameLength = DiskFileName::kNameBytes;
constexpr std::size_t kProgramExtensionLength = DiskFileName::kExtensionBytes;
constexpr std::string_view kDefaultProgramExtension = "EXE";
constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CAS1", "COM1",
                                         "COM2", "LPT1", "LPT2", "LPT3"};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isDeviceName(std::string_view prefix) {
  return std::any_of(std::begin(kDevices), std::end(kDevices), [&](std::string_view device) {
    // The sizes are compared first because std::equal reads as many characters from the device as
    // the prefix has.
    return device.size() == prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), device.begin(),
                      [](char a, char b) { return upper(a) == b; });
  });
}

// The text must not be longer than N, since the copy has no bound of its own; parseProgramName
// checks both lengths before it calls.
template <std::size_t N>
void fillUpper(std::array<std::uint8_t, N>& field, std::string_view text) {
  field.fill(kBlank);
  std::transform(text.begin(), text.end(), field.begin(),
                 [](char c) { return static_cast<std::uint8_t>(upper(c)); });
}

}  // namespace

std::optional<std::uint8_t> DiskFileName::driveOfLetter(char letter) {
  letter = upper(letter);
  if (letter == '@') return kCurrentDrive;
  // The bound 'A' + 25 is 'Z', so Y gives 25 and Z gives no drive.
  if (letter >= 'A' && letter < 'A' + kLastDrive)
    return static_cast<std::uint8_t>(letter - 'A' + 1);
  return std::nullopt;
}

DiskFileName DiskFileName::parse(std::string_view nameText, Purpose purpose) {
  const std::uint8_t failure =
      purpose == Purpose::Open ? error::kBadFileNumber : error::kBadFileName;
  DiskFileName result;
  std::string_view namePart = nameText;

  // Only the first colon separates a prefix; a later one is stored as an ordinary name byte.
  if (std::size_t colon = nameText.find(':'); colon != std::string_view::npos) {
    std::string_view prefix = nameText.substr(0, colon);
    namePart = nameText.substr(colon + 1);
    if (prefix.empty()) throw RunError(failure);
    if (prefix.size() == 1) {
      std::optional<std::uint8_t> drive = driveOfLetter(prefix[0]);
      if (!drive) throw RunError(failure);
      result.drive = *drive;
    } else if (isDeviceName(prefix) && purpose == Purpose::Open) {
      result.device = true;
    } else {
      throw RunError(failure);
    }
  }

  // Fill 8 name bytes, then 3 extension bytes; a dot moves on to the extension.
  std::array<std::uint8_t, kNameAndExtensionBytes> field;
  field.fill(kBlank);
  std::size_t stored = 0;
  for (char c : namePart) {
    // Whatever follows the eleventh byte is dropped unchecked: "ABCDEFGHIJKL" gives the name
    // ABCDEFGH and the extension IJK.
    if (stored == kNameAndExtensionBytes) break;
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < kBlank) throw RunError(failure);
    if (c == '.') {
      // A dot may not come first, nor after a byte has reached the extension. In "A.B.C" the first
      // dot sets stored to 8, B makes it 9 and the second dot fails; "A..B" passes, because stored
      // is still 8 at the second dot.
      if (stored == 0 || stored > kNameBytes) throw RunError(failure);
      stored = kNameBytes;
      continue;
    }
    field[stored++] = byte;
  }
  std::copy_n(field.begin(), kNameBytes, result.name.begin());
  std::copy_n(field.begin() + kNameBytes, result.extension.size(), result.extension.begin());
  return result;
}

DiskFileName DiskFileName::parseProgramName(std::string_view programName) {
  DiskFileName name;
  std::string_view rest = programName;
  if (rest.size() >= 2 && rest[1] == ':') {
    std::optional<std::uint8_t> drive = driveOfLetter(rest[0]);
    if (!drive) throw RunError(error::kBadFileNumber);
    name.drive = *drive;
    rest.remove_prefix(2);
  }
  if (rest.find_first_of("?*") != std::string_view::npos) throw RunError(error::kBadFileNumber);
  std::size_t dot = rest.find('.');
  std::string_view base = rest.substr(0, dot);
  // The default applies only without a dot: "PROG" gets EXE, while "PROG." gets a blank extension.
  std::string_view extension =
      dot == std::string_view::npos ? kDefaultProgramExtension : rest.substr(dot + 1);
  if (base.empty() || base.size() > kProgramNameLength ||
      extension.size() > kProgramExtensionLength) {
    throw RunError(error::kBadFileNumber);
  }
  fillUpper(name.name, base);
  fillUpper(name.extension, extension);
  return name;
}

}  // namespace closeout
