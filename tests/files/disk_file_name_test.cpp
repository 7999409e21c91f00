#include "files/disk_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "files/drive_map.h"
#include "files/run_error.h"
#include "support/expect_error.h"

namespace closeout {
namespace {

std::string elevenBytes(const DiskFileName& name) {
  return std::string(name.name.begin(), name.name.end()) +
         std::string(name.extension.begin(), name.extension.end());
}

struct NameCase {
  std::string text;
  int drive;
  std::string bytes;  // 8 name bytes and 3 extension bytes
};

TEST(DiskFileNameTest, ParsesDrivesNamesAndExtensions) {
  const NameCase cases[] = {
      {"FILENAME", 0, "FILENAME   "},     {"B:ACME.KEY", 2, "ACME    KEY"},
      {"b:ACME.AGE", 2, "ACME    AGE"},   {"@:X", 0, "X          "},
      {"A:X", 1, "X          "},          {"Y:X", 25, "X          "},
      {"  ", 0, "           "},           {"B:ABCDEFGHIJK.KEY", 2, "ABCDEFGHIJK"},
      {"ABCDEFGH.KEY", 0, "ABCDEFGHKEY"}, {"ABCDEFGH..KEY", 0, "ABCDEFGHKEY"},
      {"B:acme.key", 2, "acme    key"},   {"B:ACME .KEY", 2, "ACME    KEY"},
      {"B: ACME.KEY", 2, " ACME   KEY"},  {"B:A:B", 2, "A:B        "},
      {"B:", 2, "           "},           {"X.ABCD", 0, "X       ABC"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    DiskFileName name = DiskFileName::parse(c.text);
    EXPECT_EQ(name.drive, c.drive);
    EXPECT_FALSE(name.device);
    EXPECT_EQ(elevenBytes(name), c.bytes);
  }
}

// The next program's name: an optional drive, up to 8 name and 3 extension bytes
// in upper case, EXE when no extension is given.
TEST(DiskFileNameTest, ProgramNamesAreUpperCaseWithEXEByDefault) {
  const NameCase cases[] = {
      {"KORVAN", 0, "KORVAN  EXE"},     {"b:korvan.com", 2, "KORVAN  COM"},
      {"A{b~|}", 0, "A{B~|}  EXE"},     {"X.", 0, "X          "},
      {"ABCDEFGH.X", 0, "ABCDEFGHX  "}, {"@:k.e.x", 0, "K       E.X"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    const DiskFileName name = DiskFileName::parseProgramName(c.text);
    EXPECT_EQ(name.drive, c.drive);
    EXPECT_EQ(elevenBytes(name), c.bytes);
  }
  for (std::string_view broken :
       {"K?RVAN", "*", "", ".EXE", "ABCDEFGHI", "KORVAN.EXEC", "Z:KORVAN", "1:KORVAN", "B:"}) {
    SCOPED_TRACE(broken);
    testing::expectRunError(error::kBadFileNumber,
                            [&] { (void)DiskFileName::parseProgramName(broken); });
  }
}

TEST(DiskFileNameTest, BrokenNamesFailWith52ForAnOpenAnd64ForADeletion) {
  const std::string broken[] = {
      ":ACME.KEY",         // empty prefix, as from an empty data drive
      "Z:ACME.KEY",        // there are 25 drives
      "BB:ACME.KEY",       // two letters that are no device
      "B:ABCDEFGHI.KEY",   // nine name bytes run into the extension
      "B:ABCDEFGHIJ.KEY",  // ten
      "B:.KEY",            // a dot before any name byte
      std::string("B:A\x01", 4),
      std::string("A\tB"),
      "1:ACME",
  };
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    try {
      DiskFileName::parse(text, DiskFileName::Purpose::Open);
      ADD_FAILURE() << "parsed";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), error::kBadFileNumber);
    }
    try {
      DiskFileName::parse(text, DiskFileName::Purpose::Deletion);
      ADD_FAILURE() << "parsed";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), error::kBadFileName);
    }
  }
}

TEST(DiskFileNameTest, DevicePrefixesAreNamesForAnOpenOnly) {
  DiskFileName name = DiskFileName::parse("lpt1:REPORT");
  EXPECT_TRUE(name.device);
  EXPECT_EQ(elevenBytes(name), "REPORT     ");
  try {
    DiskFileName::parse("LPT1:REPORT", DiskFileName::Purpose::Deletion);
    ADD_FAILURE() << "parsed";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), error::kBadFileName);
  }
}

TEST(HostFileNameTest, MapsEveryNameToItsOwnFileInsideTheDrive) {
  struct Case {
    std::string text;
    std::string host;
  } cases[] = {
      {"ACME.KEY", "ACME.KEY"},
      {"acme.key", "acme.key"},
      {"FILENAME", "FILENAME"},
      {"  ", "%20"},
      {"A/B.K/Y", "A%2FB.K%2FY"},
      {"100%.X", "100%25.X"},
      {"%20", "%2520"},
      {"        .KEY", ".KEY"},
      {" ACME", " ACME"},
      {"A B.C D", "A B.C D"},
      {"\xe4\xf6.\xff", "\xe4\xf6.\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hostFileName(DiskFileName::parse(c.text)), c.host);
  }
}

// A program name keeps bytes that an open refuses: a zero byte must not end the
// host path early, where it would name another file, and a blank name with the
// extension "." must not become the parent directory.
TEST(HostFileNameTest, ProgramNamesStayWholeAndInsideTheDrive) {
  struct Case {
    std::string text;
    std::string host;
  } cases[] = {
      {std::string("A\0B", 3), "A%00B.EXE"},
      {std::string("=.\0", 3), "=.%00"},
      {std::string("Z3\x1d\0", 4), "Z3\x1d%00.EXE"},
      {" ..", "%2E%2E"},
      {" .. ", "%2E%2E"},
      {" ...", "..."},
      {"KORVAN", "KORVAN.EXE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostFileName(DiskFileName::parseProgramName(c.text)), c.host);
  }
}

TEST(DriveMapTest, CurrentDriveAndMappedLetters) {
  std::array<std::optional<std::string>, 25> directories;
  directories[1] = "/srv/books";
  directories[2] = "/ignored";  // the current drive C is always the current directory
  DriveMap drives(3, directories, "/work");
  EXPECT_EQ(drives.directory(0), "/work");
  EXPECT_EQ(drives.directory(3), "/work");
  EXPECT_EQ(drives.directory(2), "/srv/books");
  EXPECT_EQ(drives.directory(4), std::nullopt);
  EXPECT_EQ(drives.resolve(0), 3);
  // A name's path on its drive, without asking the host; none on a drive without a
  // directory.
  EXPECT_EQ(drives.pathOnDrive(DiskFileName::parse("B:ACME.KEY")), "/srv/books/ACME.KEY");
  EXPECT_EQ(drives.pathOnDrive(DiskFileName::parse("ACME.KEY")), "/work/ACME.KEY");
  EXPECT_EQ(drives.pathOnDrive(DiskFileName::parse("C:ACME.KEY")), "/work/ACME.KEY");
  EXPECT_EQ(drives.pathOnDrive(DiskFileName::parse("D:ACME.KEY")), std::nullopt);
}

TEST(DriveMapTest, ReadsTheEnvironment) {
  const Environment environment(
      {"CLOSEOUT_CURRENT_DRIVE=d", "CLOSEOUT_DRIVE_B=/srv/books", "CLOSEOUT_DRIVE_D=/elsewhere"});
  DriveMap drives = DriveMap::fromEnvironment(environment);
  EXPECT_EQ(drives.currentDrive(), 4);
  EXPECT_EQ(drives.directory(4), ".");
  EXPECT_EQ(drives.directory(2), "/srv/books");
  EXPECT_EQ(drives.directory(3), std::nullopt);
  EXPECT_EQ(DriveMap::fromEnvironment(Environment()).currentDrive(), 3);
}

// Only one letter A to Y names the current drive; an empty drive variable names
// no directory; there is no drive past Y.
TEST(DriveMapTest, OddSettingsLeaveTheDefaults) {
  struct Case {
    std::string current;
    std::uint8_t drive;
  } cases[] = {{"BC", 3}, {"@", 3}, {"", 3}, {"z", 3}, {"y", 25}, {"1", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    const DriveMap drives =
        DriveMap::fromEnvironment(Environment({"CLOSEOUT_CURRENT_DRIVE=" + c.current}));
    EXPECT_EQ(drives.currentDrive(), c.drive);
  }
  const DriveMap drives = DriveMap::fromEnvironment(
      Environment({"CLOSEOUT_DRIVE_B=", "CLOSEOUT_DRIVE_E=/e", "CLOSEOUT_DRIVE_E=/ignored"}));
  EXPECT_EQ(drives.directory(2), std::nullopt);
  EXPECT_EQ(drives.directory(5), "/e");
  EXPECT_EQ(drives.directory(0), ".");
  EXPECT_EQ(drives.directory(26), std::nullopt);
}

}  // namespace
}  // namespace closeout
