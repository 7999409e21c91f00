// Where the drives of the legacy system are on the host.
//
// Drive 0 and the current drive letter are the process's current directory; the
// current letter is C unless CLOSEOUT_CURRENT_DRIVE names another. Every other
// letter L names the directory in CLOSEOUT_DRIVE_L; without one it does not exist.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "files/disk_file_name.h"
#include "host/environment.h"
#include "host/host_file_system.h"

namespace closeout {

class DriveMap {
 public:
  static constexpr std::uint8_t kDefaultCurrentDrive = 3;  // C

  // Reads the CLOSEOUT_ variables of the environment.
  static DriveMap fromEnvironment(const Environment& environment);

  // directories[d - 1] for drive letters 1..25; the current drive's entry is ignored
  // and the current directory stands for it.
  DriveMap(std::uint8_t currentDrive, std::array<std::optional<std::string>, 25> directories,
           std::string currentDirectory = ".");

  std::uint8_t currentDrive() const { return currentDrive_; }
  // A drive number with 0 taken as the current drive.
  std::uint8_t resolve(std::uint8_t drive) const {
    return drive == DiskFileName::kCurrentDrive ? currentDrive_ : drive;
  }
  // The host directory configured for the drive, or nullopt for none.
  std::optional<std::string> directory(std::uint8_t drive) const;
  // The one way from a legacy name to a host path: the drive's directory and the
  // host file name. Nullopt when the drive does not exist: no directory is set
  // for it, or the host has none there. A failure of the host to look the
  // directory up is raised as the run's error (files/host_errors.h), not taken
  // for a missing drive.
  std::optional<std::string> hostPath(const DiskFileName& name, HostFileSystem& host) const;
  // The host path the name has when its drive exists, without asking the host;
  // nullopt when no directory is set for the drive.
  std::optional<std::string> pathOnDrive(const DiskFileName& name) const;

 private:
  std::uint8_t currentDrive_;
  std::array<std::optional<std::string>, 25> directories_;
  std::string currentDirectory_;
};

// The name of the environment variable that names drive 1..25's directory:
// CLOSEOUT_DRIVE_ and the drive letter.
std::string driveVariable(std::uint8_t drive);

// The host file name of an 8.3 name: trailing blanks dropped, "." and the extension
// when it is not blank, "/" as %2F, "%" as %25 and a NUL byte (which only a program
// name can hold) as %00; the all-blank name is "%20", and a name that would be ".."
// is "%2E%2E".
// Different names give different host names, none of which leaves its directory.
std::string hostFileName(const DiskFileName& name);

}  // namespace closeout
