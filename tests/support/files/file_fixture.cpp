/*
 * Builds the fixture in dependency order: the temporary directory, the host file system, the drive
 * map and then the file table.
 */
#include "support/file_fixture.h"

#include <array>
#include <optional>
#include <string>

namespace closeout::testing {
namespace {

DriveMap fixtureDrives(const TempDir& dir) {
  std::filesystem::create_directory(dir / "c");
  std::filesystem::create_directory(dir / "b");
  std::array<std::optional<std::string>, 25> directories;
  // Only drive B gets an entry here; the other entries stay empty, and drive C's path goes in
  // separately.
  directories[1] = (dir / "b").string();
  return DriveMap(DriveMap::kDefaultCurrentDrive, directories, (dir / "c").string());
}

}  // namespace

FileFixture::FileFixture()
    : host_(makePosixFileSystem()), drives_(fixtureDrives(dir_)), files_(*host_, drives_) {}

}  // namespace closeout::testing
