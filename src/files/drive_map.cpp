#include "files/drive_map.h"

#include <string_view>
#include <utility>

#include "files/host_errors.h"
#include "host/host_path.h"

namespace closeout {
namespace {

constexpr char kBlank = ' ';

// A drive letter A to Y named by an environment variable.
std::optional<std::uint8_t> driveOfLetter(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  std::optional<std::uint8_t> drive = DiskFileName::driveOfLetter(text[0]);
  if (drive == DiskFileName::kCurrentDrive) return std::nullopt;
  return drive;
}

// "/" would leave the directory and a NUL byte would end the host path early;
// "%" is escaped so that no escaped name equals another name as written.
void appendEscaped(std::string& out, std::uint8_t byte) {
  if (byte == '/') {
    out += "%2F";
  } else if (byte == '%') {
    out += "%25";
  } else if (byte == 0) {
    out += "%00";
  } else {
    out += static_cast<char>(byte);
  }
}

template <std::size_t N>
std::size_t lengthWithoutTrailingBlanks(const std::array<std::uint8_t, N>& bytes) {
  std::size_t n = N;
  while (n > 0 && bytes[n - 1] == kBlank) --n;
  return n;
}

}  // namespace

std::string driveVariable(std::uint8_t drive) {
  std::string variable = "CLOSEOUT_DRIVE_";
  variable += static_cast<char>('A' + drive - 1);
  return variable;
}

DriveMap DriveMap::fromEnvironment(const Environment& environment) {
  std::uint8_t current = kDefaultCurrentDrive;
  if (std::optional<std::string_view> value = environment.find("CLOSEOUT_CURRENT_DRIVE")) {
    current = driveOfLetter(*value).value_or(kDefaultCurrentDrive);
  }
  std::array<std::optional<std::string>, DiskFileName::kLastDrive> directories;
  for (std::uint8_t drive = 1; drive <= DiskFileName::kLastDrive; ++drive) {
    if (std::optional<std::string_view> value = environment.find(driveVariable(drive));
        value && !value->empty()) {
      directories[drive - 1] = std::string(*value);
    }
  }
  return DriveMap(current, std::move(directories));
}

DriveMap::DriveMap(std::uint8_t currentDrive,
                   std::array<std::optional<std::string>, 25> directories,
                   std::string currentDirectory)
    : currentDrive_(currentDrive),
      directories_(std::move(directories)),
      currentDirectory_(std::move(currentDirectory)) {}

std::optional<std::string> DriveMap::directory(std::uint8_t drive) const {
  // Drive 0 resolves to the current drive: what is left is 1 or more.
  drive = resolve(drive);
  if (drive == currentDrive_) return currentDirectory_;
  if (drive > DiskFileName::kLastDrive) return std::nullopt;
  return directories_[drive - 1];
}

std::optional<std::string> DriveMap::hostPath(const DiskFileName& name,
                                              HostFileSystem& host) const {
  std::optional<std::string> folder = directory(name.drive);
  if (!folder) return std::nullopt;
  if (!take(host.isDirectory(*folder))) return std::nullopt;
  return pathOnDrive(name);
}

std::optional<std::string> DriveMap::pathOnDrive(const DiskFileName& name) const {
  std::optional<std::string> folder = directory(name.drive);
  if (!folder) return std::nullopt;
  return joinPath(*folder, hostFileName(name));
}

std::string hostFileName(const DiskFileName& name) {
  std::size_t nameLength = lengthWithoutTrailingBlanks(name.name);
  std::size_t extensionLength = lengthWithoutTrailingBlanks(name.extension);
  if (nameLength == 0 && extensionLength == 0) return "%20";
  std::string out;
  for (std::size_t i = 0; i < nameLength; ++i) appendEscaped(out, name.name[i]);
  if (extensionLength > 0) {
    out += '.';
    for (std::size_t i = 0; i < extensionLength; ++i) appendEscaped(out, name.extension[i]);
  }
  // A program name may be a blank name with the extension "." (" .."): as ".."
  // it would be the parent directory.
  if (out == "..") return "%2E%2E";
  return out;
}

}  // namespace closeout
