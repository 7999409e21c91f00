/*
 * Sets up a temporary directory with one subdirectory per drive and builds the drive map and file
 * table over it, with helpers that move whole files as bytes.
 */
#include "support/file_fixture.h"

#include <fstream>
#include <iterator>

namespace closeout::testing {
namespace {

DriveMap fixtureDrives(const TempDir& dir) {
  // Both directories are made before the map is built from their paths.
  std::filesystem::create_directory(dir / "c");
  std::filesystem::create_directory(dir / "b");
  std::array<std::optional<std::string>, 25> directories;
  // Index 1 stands for drive B; the directory of drive C is passed to the map as its own argument.
  directories[1] = (dir / "b").string();
  return DriveMap(DriveMap::kDefaultCurrentDrive, directories, (dir / "c").string());
}

}  // namespace

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// drives_ needs dir_, and files_ needs host_ and drives_, so this relies on the order in which the
// header declares them.
FileFixture::FileFixture()
    : host_(makePosixFileSystem()), drives_(fixtureDrives(dir_)), files_(*host_, drives_) {}

}  // namespace closeout::testing
