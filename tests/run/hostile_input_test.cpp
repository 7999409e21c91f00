// Hostile hand-off files end to end: build/closeout over base names and drive
// lines that try to leave the drive, carry control or high bytes, overlong lines,
// drives that name a file, a missing directory or a link, and a drive the run may
// not write. Every run ends with its message, and a listing of every path under a
// scratch root (with its bytes, link target and permissions) shows that nothing
// outside the drive's directory and the current directory was created, changed or
// deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/account_set.h"
#include "support/file_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::bytesOf;
using testing::readBytes;
using testing::writeBytes;

// Every path under the root with what it is: a directory, a link and its target,
// or a file and its bytes; each with its permission bits.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const fs::file_status status = fs::symlink_status(path);
    std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) {
      what += "link " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      what += "directory";
    } else {
      const testing::Bytes bytes = readBytes(path);
      what += "file " + std::string(bytes.begin(), bytes.end());
    }
    entries[fs::relative(path, root).string()] = what;
  }
  return entries;
}

bool isUnder(const std::string& relative, const std::string& directory) {
  return relative.rfind(directory + "/", 0) == 0;
}

const std::string kTrapped52 = "  *** ERROR No.  52  AT LINE No.  30  ***";
const std::string kTrapped67 = "  *** ERROR No.  67  AT LINE No.  30  ***";
const std::string kDone = "*** Done ***";

class HostileHandOffTest : public ::testing::Test {
 protected:
  HostileHandOffTest() {
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    for (const char* directory : {"work", "books", "outside", "outside/deeper"}) {
      fs::create_directory(root / directory);
    }
    writeBytes(root / "outside" / "ACME.KEY", bytesOf("not the books\r\n"));
    writeBytes(root / "outside" / "deeper" / "KEY", bytesOf("deeper\r\n"));
    writeBytes(root / "plain-file", bytesOf("a file, not a directory\r\n"));
    fs::create_directory_symlink(root / "books", root / "link-to-books");
    writeBytes(root / "work" / "KORVAN.EXE",
               bytesOf("#!/bin/sh\necho started > korvan.log\nexit 0\n"));
    fs::permissions(root / "work" / "KORVAN.EXE",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    writeBooks();
  }

  // A due close-out of two accounts as ACME on drive B, in place of whatever the
  // directory held.
  void writeBooks() {
    fs::remove_all(root / "books");
    fs::create_directory(root / "books");
    AccountSetBuilder set("0", 3, " 3", " 2", "U");
    set.addBucket(
        {testing::amount("1"), testing::amount("2"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    set.addBucket(
        {testing::amount("3"), testing::amount("4"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    set.addAccount(3);
    set.addAccount(2);
    set.write(root / "books", "ACME");
  }

  testing::TempDir root;
};

TEST_F(HostileHandOffTest, EveryRunEndsWithItsMessageAndTouchesNothingOutsideItsDrive) {
  struct Case {
    std::string baseName;
    std::string drive;
    std::map<std::string, std::string> environment;
    std::string message;
    std::string driveDirectory;  // the directory the drive names, relative to the root
  } cases[] = {
      {"../outside/ACME", "B", {}, kTrapped52, "books"},
      {"..", "B", {}, kTrapped52, "books"},
      {"A/B", "B", {}, kDone, "books"},
      {"A/../../X", "B", {}, kTrapped52, "books"},
      {"/etc/x", "B", {}, kDone, "books"},
      {"%2E%2E", "B", {}, kDone, "books"},
      {"100%", "B", {}, kDone, "books"},
      {"AC\x01ME", "B", {}, kTrapped52, "books"},
      {"\x1b[2J", "B", {}, kTrapped52, "books"},
      {"A\tB", "B", {}, kTrapped52, "books"},
      {std::string(300, 'A'), "B", {}, kDone, "books"},
      {"ACME" + std::string(296, ' '), "B", {}, kDone, "books"},
      {"\xe4\xf6\xfc\xff", "B", {}, kDone, "books"},
      {"\x7f\x80", "B", {}, kDone, "books"},
      {"ACME", "/", {}, kTrapped52, "books"},
      {"ACME", "..", {}, kTrapped52, "books"},
      {"ACME", "../outside", {}, kTrapped52, "books"},
      {"ACME", "%", {}, kTrapped52, "books"},
      {"ACME", "\x01", {}, kTrapped52, "books"},
      {"ACME", "\xc2", {}, kTrapped52, "books"},
      {"ACME", std::string(300, 'B'), {}, kTrapped52, "books"},
      {"ACME", "B:", {}, kDone, "books"},
      {"ACME", "B:../..", {}, kTrapped52, "books"},
      {"ACME", "D", {{"CLOSEOUT_DRIVE_D", "plain-file"}}, kTrapped67, "books"},
      {"ACME", "E", {{"CLOSEOUT_DRIVE_E", "missing"}}, kTrapped67, "books"},
      {"ACME", "F", {}, kTrapped67, "books"},
      {"ACME", "G", {{"CLOSEOUT_DRIVE_G", "link-to-books"}}, kDone, "books"},
      {"ACME", "H", {{"CLOSEOUT_DRIVE_H", "outside/deeper"}}, kDone, "outside/deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("base name '" + c.baseName + "', drive '" + c.drive + "'");
    writeBytes(root / "work" / "FILENAME", bytesOf(c.baseName + "\r\n\x1a"));
    writeBytes(root / "work" / "DISKDRVE", bytesOf(c.drive + "\r\n\x1a"));
    fs::remove(root / "work" / "korvan.log");
    std::map<std::string, std::string> environment = {
        {"CLOSEOUT_DRIVE_B", (root / "books").string()}};
    for (const auto& [name, directory] : c.environment) {
      environment[name] = (root / directory).string();
    }
    const std::map<std::string, std::string> before = listing(root.path());

    const testing::ProcessResult result = testing::runCloseout(root / "work", environment);

    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    const bool done = c.message == kDone;
    EXPECT_EQ(result.status, done ? 0 : 1) << result.output;
    EXPECT_EQ(fs::exists(root / "work" / "korvan.log"), done);
    const std::map<std::string, std::string> after = listing(root.path());
    auto allowed = [&](const std::string& path) {
      return isUnder(path, "work") || isUnder(path, c.driveDirectory);
    };
    for (const auto& [path, what] : before) {
      if (allowed(path)) continue;
      auto now = after.find(path);
      EXPECT_TRUE(now != after.end()) << path << " was deleted";
      if (now != after.end()) {
        EXPECT_EQ(now->second, what) << path << " was changed";
      }
    }
    for (const auto& [path, what] : after) {
      if (!allowed(path)) {
        EXPECT_EQ(before.count(path), 1u) << path << " was created";
      }
    }
    // Every case starts from the same books and leaves nothing in the drive.
    writeBooks();
    // Deepest first: a directory the run made goes after what it holds.
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
      if (isUnder(it->first, c.driveDirectory) && before.count(it->first) == 0) {
        fs::remove(root / it->first);
      }
    }
  }
}

// A drive the run may not write: the directory and the books are read-only to the
// run (as an unprivileged user where the test runs as root). A new set cannot be
// created and the first write of a due close-out is refused; both leave the books
// and everything else as they were.
TEST_F(HostileHandOffTest, ADriveTheRunMayNotWriteChangesNothing) {
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed as root";
  fs::permissions(root / "work", fs::perms::others_all, fs::perm_options::add);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(root / "books", readOnly);
  for (const char* file : {"ACME.KEY", "ACME.AGE"}) {
    fs::permissions(root / "books" / file,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  struct Case {
    std::string baseName;
    std::string message;
  } cases[] = {
      {"NEWSET", "  *** ERROR No.  70  AT LINE No.  30  ***"},
      {"ACME", "  *** ERROR No.  70  AT LINE No.  225  ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseName);
    writeBytes(root / "work" / "FILENAME", bytesOf(c.baseName + "\r\n\x1a"));
    writeBytes(root / "work" / "DISKDRVE", bytesOf("B\r\n\x1a"));
    const std::map<std::string, std::string> before = listing(root.path());
    const std::map<std::string, std::string> environment = {
        {"CLOSEOUT_DRIVE_B", (root / "books").string()}};
    const testing::ProcessResult result =
        asRoot ? testing::runProcess(
                     "/usr/bin/setpriv",
                     {"--reuid=65534", "--regid=65534", "--clear-groups", CLOSEOUT_BINARY},
                     root / "work", environment)
               : testing::runCloseout(root / "work", environment);
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(listing(root.path()), before);
  }
}

}  // namespace
}  // namespace closeout
