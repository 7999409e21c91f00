// The first steps of the run on real files: the hand-off files and the opening
// of the account set.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/account_set.h"
#include "support/close_out_site.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::readBytes;
using testing::writeBytes;

class RunDriverTest : public ::testing::Test {
 protected:
  fs::path work() const { return site.work(); }
  fs::path books() const { return site.books(); }
  testing::ProcessResult run() { return site.run(); }
  testing::CloseOutSite site;
};

// A set is both of its files. With exactly one of them there the run ends with
// error 53 at the step that opens the missing one, before it creates or writes
// anything, and names the missing file; with neither it makes a new, empty set.
TEST_F(RunDriverTest, ASetWithOneOfItsFilesMissingIsNotClosedOut) {
  testing::AccountSetBuilder due({.keyHeaderText = "0",
                                  .indexRecordCount = 3,
                                  .bucketCountText = " 3",
                                  .periodText = " 2",
                                  .flagText = "U"});
  due.addBucket({testing::amount("1"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
  due.addBucket({testing::amount("2"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
  due.addAccount(2);
  due.addAccount(3);
  testing::AccountSetBuilder overflowing({.keyHeaderText = "99999",
                                          .indexRecordCount = 3,
                                          .bucketCountText = " 3",
                                          .periodText = " 2",
                                          .flagText = "U"});
  struct Case {
    std::string name;
    std::optional<Bytes> key;  // nullopt: no KEY file
    std::optional<Bytes> age;
    std::string screen;
    std::string hint;  // a part of standard error
  } cases[] = {
      {"only the AGE file", std::nullopt, due.ageFile(),
       "  *** ERROR No.  53  AT LINE No.  30  ***",
       "closeout: hint: B:ACME.KEY (" + (books() / "ACME.KEY").string() +
           ") is missing, but B:ACME.AGE (" + (books() / "ACME.AGE").string() + ") is there"},
      {"only the KEY file", due.keyFile(), std::nullopt,
       "  *** ERROR No.  53  AT LINE No.  60  ***",
       "closeout: hint: B:ACME.AGE (" + (books() / "ACME.AGE").string() +
           ") is missing, but B:ACME.KEY (" + (books() / "ACME.KEY").string() + ") is there"},
      {"only a KEY file of 3 bytes", Bytes(std::size_t{57} * 3, 'k'), std::nullopt,
       "  *** ERROR No.  53  AT LINE No.  60  ***", "is missing, but B:ACME.KEY"},
      // The KEY header is read first.
      {"only a KEY file with a bad header", overflowing.keyFile(), std::nullopt,
       "  *** ERROR No.  6  AT LINE No.  50  ***", "error 6 (Overflow) at step 50"},
      // A mistyped name, most likely: refused as well, before anything is made.
      {"neither", std::nullopt, std::nullopt, "  *** ERROR No.  53  AT LINE No.  30  ***",
       "closeout: hint: B:ACME.KEY (" + (books() / "ACME.KEY").string() + ") and B:ACME.AGE (" +
           (books() / "ACME.AGE").string() +
           ") are not there, and nothing was created, written or deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(books());
    fs::create_directory(books());
    fs::remove(site.markerPath());
    if (c.key) writeBytes(books() / "ACME.KEY", *c.key);
    if (c.age) writeBytes(books() / "ACME.AGE", *c.age);
    site.writeHandOffFiles();
    const testing::ProcessResult result = run();
    EXPECT_NE(result.output.find(c.screen), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find(c.hint), std::string::npos) << result.errors;
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(fs::exists(work() / "FILENAME"));
    EXPECT_FALSE(fs::exists(site.markerPath()));
    // Nor is the set locked: no directory of its generations.
    EXPECT_FALSE(fs::exists(books() / ".closeout"));
    for (const auto& [file, bytes] : {std::pair{"ACME.KEY", c.key}, std::pair{"ACME.AGE", c.age}}) {
      if (bytes) {
        EXPECT_EQ(readBytes(books() / file), *bytes) << file;
      } else {
        EXPECT_FALSE(fs::exists(books() / file)) << file;
      }
    }
  }
}

TEST_F(RunDriverTest, HandOffLinesAreUsedExactlyAsRead) {
  // A trailing blank is absorbed by the 8.3 name, a leading one is part of it,
  // and lower case names other files: the files the run looks for, as its hint
  // names them.
  struct Case {
    std::string baseName;
    std::string keyFile;
  } cases[] = {{"ACME ", "ACME.KEY"},
               {" ACME", " ACME.KEY"},
               {"acme", "acme.KEY"},
               {"ABCDEFGHIJKL", "ABCDEFGH.IJK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseName);
    fs::remove_all(books());
    fs::create_directory(books());
    writeBytes(work() / "FILENAME", bytesOf(c.baseName + "\r\n"));
    writeBytes(work() / "DISKDRVE", bytesOf("b\r\n"));
    const testing::ProcessResult result = run();
    EXPECT_NE(result.errors.find("(" + (books() / c.keyFile).string() + ") and"), std::string::npos)
        << result.errors;
    EXPECT_TRUE(fs::is_empty(books()));
  }
}

TEST_F(RunDriverTest, FailuresOfTheFirstStepsCreateNothing) {
  struct Case {
    std::string fileName;  // empty: no FILENAME file
    std::string diskDrive;
  } cases[] = {{"", "B"},     {"\x1a", "B"},  {"ACME", ""},       {"ACME", "\r\n"},
               {"ACME", "Z"}, {"ACME", "BB"}, {"ABCDEFGHI", "B"}, {"ACME", "D"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + "/" + c.diskDrive);
    fs::remove(work() / "FILENAME");
    fs::remove(work() / "DISKDRVE");
    if (!c.fileName.empty()) writeBytes(work() / "FILENAME", bytesOf(c.fileName));
    if (!c.diskDrive.empty()) writeBytes(work() / "DISKDRVE", bytesOf(c.diskDrive));
    testing::ProcessResult result = run();
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_TRUE(fs::is_empty(books()));
  }
}

}  // namespace
}  // namespace closeout
