// Hostile hand-off files end to end: build/closeout over base names and drive
// lines that try to leave the drive, carry control or high bytes, overlong lines,
// drives that name a file, a missing directory or a link, and a drive the run may
// not write. Every run ends with its message, and a listing of every path under a
// scratch root (with its bytes, link target and permissions) shows that nothing
// outside the drive's directory and the current directory was created, changed or
// deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/account_set.h"
#include "support/file_fixture.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::bytesOf;
using testing::readBytes;
using testing::writeBytes;

constexpr std::uintmax_t kListedBytes = 1 << 16;

// Every path under the root with what it is: a directory, a link and its target,
// a FIFO or other special file (never opened), or a file and its bytes; each
// with its permission bits.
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
    } else if (fs::is_fifo(status)) {
      what += "fifo";
    } else if (!fs::is_regular_file(status)) {
      what += "special";
    } else if (path.filename() == "lock" &&
               path.parent_path().parent_path().filename() == ".closeout") {
      // What the set's lock file holds names the last process that held it.
      what += "lock";
    } else if (fs::file_size(path) > kListedBytes) {
      // A huge sparse file: its length and first bytes.
      testing::Bytes bytes(kListedBytes);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      const std::size_t got = file ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
      if (file) std::fclose(file);
      what += "file of " + std::to_string(fs::file_size(path)) + " bytes beginning " +
              std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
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

// Every path that `allowed` does not pass is as it was: not deleted, changed or
// created.
void expectNothingElseChanged(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after,
                              const std::function<bool(const std::string&)>& allowed) {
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
}

const std::string kTrapped52 = "  *** ERROR No.  52  AT LINE No.  30  ***";
const std::string kTrapped67 = "  *** ERROR No.  67  AT LINE No.  30  ***";
// A base name that names no set on the drive: nothing is made there.
const std::string kTrapped53 = "  *** ERROR No.  53  AT LINE No.  30  ***";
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
    AccountSetBuilder set({.keyHeaderText = "0",
                           .indexRecordCount = 3,
                           .bucketCountText = " 3",
                           .periodText = " 2",
                           .flagText = "U"});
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
      {"A/B", "B", {}, kTrapped53, "books"},
      {"A/../../X", "B", {}, kTrapped52, "books"},
      {"/etc/x", "B", {}, kTrapped53, "books"},
      {"%2E%2E", "B", {}, kTrapped53, "books"},
      {"100%", "B", {}, kTrapped53, "books"},
      {"AC\x01ME", "B", {}, kTrapped52, "books"},
      {"\x1b[2J", "B", {}, kTrapped52, "books"},
      {"A\tB", "B", {}, kTrapped52, "books"},
      {std::string(300, 'A'), "B", {}, kTrapped53, "books"},
      {"ACME" + std::string(296, ' '), "B", {}, kTrapped53, "books"},
      {"\xe4\xf6\xfc\xff", "B", {}, kTrapped53, "books"},
      {"\x7f\x80", "B", {}, kTrapped53, "books"},
      {"ACME", "/", {}, kTrapped52, "books"},
      {"ACME", "..", {}, kTrapped52, "books"},
      {"ACME", "../outside", {}, kTrapped52, "books"},
      {"ACME", "%", {}, kTrapped52, "books"},
      {"ACME", "\x01", {}, kTrapped52, "books"},
      {"ACME", "\xc2", {}, kTrapped52, "books"},
      {"ACME", std::string(300, 'B'), {}, kTrapped52, "books"},
      {"ACME", "B:", {}, kTrapped53, "books"},
      {"ACME", "B:../..", {}, kTrapped52, "books"},
      {"ACME", "D", {{"CLOSEOUT_DRIVE_D", "plain-file"}}, kTrapped67, "books"},
      {"ACME", "E", {{"CLOSEOUT_DRIVE_E", "missing"}}, kTrapped67, "books"},
      {"ACME", "F", {}, kTrapped67, "books"},
      {"ACME", "G", {{"CLOSEOUT_DRIVE_G", "link-to-books"}}, kDone, "books"},
      {"ACME", "H", {{"CLOSEOUT_DRIVE_H", "outside/deeper"}}, kTrapped53, "outside/deeper"},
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
    expectNothingElseChanged(before, after, [&](const std::string& path) {
      return isUnder(path, "work") || isUnder(path, c.driveDirectory);
    });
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

// Hand-off files and books that are no regular file (FIFOs without a writer,
// devices, directories, a huge sparse file of zero bytes) and sets with one of
// their two files missing: every run ends at once with its message and a hint
// naming what it found, and changes nothing but what a finished run changes in
// the current directory; nothing in the drive is created, written or deleted
// (but for KORVAN.EXE, which the run reaches with the books final).
TEST_F(HostileHandOffTest, OddFilesAndHalfSetsEndTheRunAndChangeNothing) {
  const std::string kFileNameLines = "  *** The Name Of Your KEY File Not Found ***";
  const std::string kDiskDriveLine = "  *** Your File DISKDRVE Not Found On This Disk ***";
  auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; };
  struct Case {
    std::string name;
    std::function<void(const fs::path& work, const fs::path& books)> make;
    std::string message;
    std::string hint;  // a part of standard error
  } cases[] = {
      {"FILENAME a FIFO", [&](const fs::path& work, const fs::path&) { fifo(work / "FILENAME"); },
       kFileNameLines, "closeout: hint: FILENAME is a FIFO, not a regular file"},
      {"FILENAME a link to /dev/zero",
       [](const fs::path& work, const fs::path&) {
         fs::create_symlink("/dev/zero", work / "FILENAME");
       },
       kFileNameLines, "closeout: hint: FILENAME is a character device, not a regular file"},
      {"FILENAME a directory",
       [](const fs::path& work, const fs::path&) { fs::create_directory(work / "FILENAME"); },
       kFileNameLines, "closeout: hint: FILENAME is a directory, not a regular file"},
      {"FILENAME a huge sparse file of zero bytes",
       [](const fs::path& work, const fs::path&) {
         writeBytes(work / "FILENAME", {});
         fs::resize_file(work / "FILENAME", std::uintmax_t{1} << 32);
       },
       kTrapped52, "error 52 (Bad file number) at step 30"},
      {"DISKDRVE a FIFO", [&](const fs::path& work, const fs::path&) { fifo(work / "DISKDRVE"); },
       kDiskDriveLine, "closeout: hint: DISKDRVE is a FIFO, not a regular file"},
      {"the KEY file a FIFO",
       [&](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.KEY");
         fifo(books / "ACME.KEY");
       },
       "  *** ERROR No.  72  AT LINE No.  30  ***",
       "/books/ACME.KEY) is a FIFO, not a regular file"},
      {"the AGE file a FIFO",
       [&](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.AGE");
         fifo(books / "ACME.AGE");
       },
       "  *** ERROR No.  72  AT LINE No.  60  ***",
       "/books/ACME.AGE) is a FIFO, not a regular file"},
      {"the KEY file a socket",
       [](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.KEY");
         testing::makeSocketFile(books / "ACME.KEY");
       },
       "  *** ERROR No.  72  AT LINE No.  30  ***",
       "/books/ACME.KEY) is a socket, not a regular file"},
      {"the KEY file a link to /dev/zero",
       [](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.KEY");
         fs::create_symlink("/dev/zero", books / "ACME.KEY");
       },
       "  *** ERROR No.  72  AT LINE No.  30  ***",
       "/books/ACME.KEY) is a character device, not a regular file"},
      {"the AGE file a directory",
       [](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.AGE");
         fs::create_directory(books / "ACME.AGE");
       },
       "  *** ERROR No.  72  AT LINE No.  60  ***",
       "/books/ACME.AGE) is a directory, not a regular file"},
      {"only the AGE file",
       [](const fs::path&, const fs::path& books) { fs::remove(books / "ACME.KEY"); },
       "  *** ERROR No.  53  AT LINE No.  30  ***", "/books/ACME.KEY) is missing, but B:ACME.AGE"},
      {"only the KEY file",
       [](const fs::path&, const fs::path& books) { fs::remove(books / "ACME.AGE"); },
       "  *** ERROR No.  53  AT LINE No.  60  ***", "/books/ACME.AGE) is missing, but B:ACME.KEY"},
      {"the AGE file a link that leads nowhere",
       [](const fs::path&, const fs::path& books) {
         fs::remove(books / "ACME.AGE");
         fs::create_symlink("../outside/NEW.AGE", books / "ACME.AGE");
       },
       "  *** ERROR No.  53  AT LINE No.  60  ***", "/books/ACME.AGE) is missing, but B:ACME.KEY"},
      {"KORVAN.EXE a FIFO",
       [&](const fs::path& work, const fs::path&) {
         fs::remove(work / "KORVAN.EXE");
         fifo(work / "KORVAN.EXE");
       },
       "   KORVAN.COM Not Found.  Put It & MERIX On This Disk then",
       "closeout: hint: KORVAN.EXE is a FIFO, not a program file"},
      {"KORVAN.EXE a socket",
       [](const fs::path& work, const fs::path&) {
         fs::remove(work / "KORVAN.EXE");
         testing::makeSocketFile(work / "KORVAN.EXE");
       },
       "   KORVAN.COM Not Found.  Put It & MERIX On This Disk then",
       "closeout: hint: KORVAN.EXE is a socket, not a program file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "work");
    fs::create_directory(root / "work");
    writeBytes(root / "work" / "KORVAN.EXE",
               bytesOf("#!/bin/sh\necho started > korvan.log\nexit 0\n"));
    fs::permissions(root / "work" / "KORVAN.EXE", fs::perms::owner_all);
    writeBooks();
    writeBytes(root / "work" / "FILENAME", bytesOf("ACME\r\n\x1a"));
    writeBytes(root / "work" / "DISKDRVE", bytesOf("B\r\n\x1a"));
    for (const char* file : {"FILENAME", "DISKDRVE"}) fs::remove(root / "work" / file);
    c.make(root / "work", root / "books");
    for (const char* file : {"FILENAME", "DISKDRVE"}) {
      if (!fs::exists(fs::symlink_status(root / "work" / file))) {
        writeBytes(root / "work" / file,
                   bytesOf(std::string(file) == "FILENAME" ? "ACME\r\n\x1a" : "B\r\n\x1a"));
      }
    }
    const std::map<std::string, std::string> before = listing(root.path());

    const testing::ProcessResult result =
        testing::runCloseout(root / "work", {{"CLOSEOUT_DRIVE_B", (root / "books").string()}});

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find(c.hint), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(root / "work" / "korvan.log"));
    // Only a run that got as far as KORVAN closes the books out, deletes FILENAME
    // and writes the marker.
    // Once the KEY file is open the run takes the set's lock, made in
    // books/.closeout where it is missing.
    const bool handedOver = c.message.find("KORVAN") != std::string::npos;
    expectNothingElseChanged(before, listing(root.path()), [&](const std::string& path) {
      if (path == "books/.closeout" || path == "books/.closeout/ACME" ||
          path == "books/.closeout/ACME/lock") {
        return true;
      }
      return handedOver &&
             (path == "work/FILENAME" || path == "work/%20" || path == "books/ACME.KEY" ||
              path == "books/ACME.AGE" || isUnder(path, "books/.closeout/ACME"));
    });
  }
}

// CLOSEOUT_LOG naming a file of the run, by any name or link, or a FIFO without a
// reader: the run leaves every path as a run without the log does, and ends as
// that run ends.
TEST_F(HostileHandOffTest, ALogThatIsAFileOfTheRunOrNoRegularFileChangesNothing) {
  ASSERT_EQ(::mkfifo((root / "outside" / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root / "work" / "FILENAME", root / "outside" / "name-link");
  fs::create_hard_link(root / "books" / "ACME.AGE", root / "outside" / "age-link");
  const std::string logs[] = {(root / "books" / "ACME.KEY").string(), "../books/ACME.AGE",
                              (root / "outside" / "age-link").string(), "FILENAME",
                              (root / "outside" / "name-link").string(), "DISKDRVE", "%20",
                              "KORVAN.EXE", (root / "outside" / "fifo").string(), "/dev/null",
                              // A path through a regular file: no log can be made there.
                              (root / "books" / "ACME.KEY" / "log").string()};
  auto run = [&](const std::string& log) {
    writeBooks();
    fs::create_hard_link(root / "books" / "ACME.AGE", root / "outside" / "age-link");
    writeBytes(root / "work" / "FILENAME", bytesOf("ACME\r\n\x1a"));
    writeBytes(root / "work" / "DISKDRVE", bytesOf("B\r\n\x1a"));
    fs::remove(root / "work" / "korvan.log");
    fs::remove(root / "work" / "%20");
    // No generations: their records hold the time of the run.
    std::map<std::string, std::string> environment = {
        {"CLOSEOUT_DRIVE_B", (root / "books").string()}, {"CLOSEOUT_GENERATIONS", "0"}};
    if (!log.empty()) environment["CLOSEOUT_LOG"] = log;
    const testing::ProcessResult result = testing::runCloseout(root / "work", environment);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.output;
    return listing(root.path());
  };
  fs::remove(root / "outside" / "age-link");
  const std::map<std::string, std::string> unlogged = run("");
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    fs::remove(root / "outside" / "age-link");
    EXPECT_EQ(run(log), unlogged);
  }
}

// A new log that has only its name in common with a file of the run, in another
// directory, is no file of the run: it is made and holds the run's lines.
TEST_F(HostileHandOffTest, ALogNamedAsAFileOfTheRunElsewhereIsWritten) {
  for (const char* name : {"FILENAME", "DISKDRVE", "%20", "ACME.KEY"}) {
    SCOPED_TRACE(name);
    writeBooks();
    writeBytes(root / "work" / "FILENAME", bytesOf("ACME\r\n\x1a"));
    writeBytes(root / "work" / "DISKDRVE", bytesOf("B\r\n\x1a"));
    fs::remove(root / "work" / "%20");
    const fs::path log = root / "outside" / name;
    fs::remove(log);
    const testing::ProcessResult result = testing::runCloseout(
        root / "work",
        {{"CLOSEOUT_DRIVE_B", (root / "books").string()}, {"CLOSEOUT_LOG", log.string()}});
    EXPECT_EQ(result.status, 0) << result.output;
    ASSERT_TRUE(fs::is_regular_file(log));
    EXPECT_NE(result.errors, "");
    const testing::Bytes logged = readBytes(log);
    EXPECT_EQ(testing::logAsStandardError(std::string(logged.begin(), logged.end())),
              result.errors);
  }
}

// A drive the run may not write: the directory and the books are read-only to the
// run (as an unprivileged user where the test runs as root). A set that is not
// there is refused before anything is tried, and the first write of a due
// close-out is refused; both leave the books and everything else as they were.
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
      {"NEWSET", kTrapped53},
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
