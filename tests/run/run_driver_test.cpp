// The first steps of the run on real files: the hand-off files and the opening
// of the account set.
#include <gtest/gtest.h>

#include <filesystem>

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

TEST_F(RunDriverTest, OpensOrCreatesTheAccountFilesNamedByTheHandOffFiles) {
  writeBytes(work() / "FILENAME", bytesOf("ACME\r\n\x1a"));
  writeBytes(work() / "DISKDRVE", bytesOf("B\r\n\x1a"));
  Bytes key(std::size_t{57} * 3, 'k');
  writeBytes(books() / "ACME.KEY", key);
  testing::ProcessResult result = run();
  EXPECT_EQ(readBytes(books() / "ACME.KEY"), key);
  ASSERT_TRUE(fs::exists(books() / "ACME.AGE"));
  EXPECT_EQ(fs::file_size(books() / "ACME.AGE"), 0u);
  EXPECT_NE(result.status, -1) << result.output;
}

TEST_F(RunDriverTest, HandOffLinesAreUsedExactlyAsRead) {
  // A trailing blank is absorbed by the 8.3 name, a leading one is part of it,
  // and lower case names other files.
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
    run();
    EXPECT_TRUE(fs::exists(books() / c.keyFile));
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
