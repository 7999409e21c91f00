// An open file whose identity the host cannot tell (its status query fails, as on
// a share that has gone away): the file table still knows it by its name, and it
// keeps no other file from opening.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/file_table.h"
#include "host/forwarding_file_system.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/memory_files.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

// A file whose identity query fails.
struct NoIdentityFile : HostFileWrapper {
  using HostFileWrapper::HostFileWrapper;
  HostResult<FileIdentity> identity() override {
    return HostFailure(HostOperation::Lookup, EIO, path());
  }
};

// The posix host, except that the files it opens cannot tell their identity.
struct NoIdentityHost : FileSystemWrapper {
  using FileSystemWrapper::FileSystemWrapper;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    return wrapped(target().open(path, access));
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    return wrapped(target().create(path));
  }
  static HostResult<std::unique_ptr<HostFile>> wrapped(HostResult<std::unique_ptr<HostFile>> file) {
    if (!file.ok() || !file.value()) return file;
    return std::unique_ptr<HostFile>(std::make_unique<NoIdentityFile>(std::move(file.value())));
  }
};

TEST(UnknownIdentityTest, AnOpenFileOfNoIdentityIsKnownByItsNameAndBlocksNoOtherFile) {
  testing::TempDir dir;
  fs::create_directory(dir / "b");
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = (dir / "b").string();
  DriveMap drives(DriveMap::kDefaultCurrentDrive, directories, dir.path().string());
  std::unique_ptr<HostFileSystem> posix = makePosixFileSystem();
  NoIdentityHost host(*posix);
  FileTable files(host, drives);

  // Files that exist: the table asks the host whether one of them is the open one.
  testing::writeBytes(dir / "b/ACME.LOG", testing::bytesOf("old log"));
  testing::writeBytes(dir / "b/ACME.TXT", testing::bytesOf("old text"));
  files.openRandom(1, "B:ACME.KEY", 57);
  testing::expectRunError(error::kFileAlreadyOpen, [&] { files.openOutput(2, "B:ACME.KEY"); });
  // Another file of the same directory opens, for output and for appending.
  files.openOutput(2, "B:ACME.LOG");
  files.openAppend(3, "B:ACME.TXT");
  EXPECT_TRUE(files.closeAll().ok());
  // The output replaced its file; the append kept what its file held.
  const testing::Bytes log = testing::readBytes(dir / "b/ACME.LOG");
  const testing::Bytes text = testing::readBytes(dir / "b/ACME.TXT");
  EXPECT_EQ(std::string(log.begin(), log.end()).find("old log"), std::string::npos);
  EXPECT_EQ(std::string(text.begin(), text.end()).rfind("old text", 0), 0u);
}

}  // namespace
}  // namespace closeout
