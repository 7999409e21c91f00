// The preview's overlay over real files: reads fall through until a file is
// written, created, renamed or deleted; nothing below ever changes.
#include "host/overlay_file_system.h"

#include <gtest/gtest.h>

#include "acctset/acctset_support.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

// Lays an overlay on a temporary directory that holds one file, BOOK, and looks at the outcome
// from two sides: through the overlay, where changes must show, and in the directory itself, where
// they must not.
class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() : below_(makePosixFileSystem()), overlay_(*below_) {
    writeText(dir_ / "BOOK", "0123456789");
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string contents(const char* name) {
    HostResult<std::unique_ptr<HostFile>> file = overlay_.open(path(name), FileAccess::ReadOnly);
    EXPECT_TRUE(file.ok() && file.value());
    // Room for 64 bytes, so a longer file would come back cut; the count read then trims the text.
    std::string text(64, '\0');
    HostResult<std::size_t> read =
        file.value()->readAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), 64));
    text.resize(read.value());
    return text;
  }
  static std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  // The order of these members matters: the overlay refers to the file system below, which must be
  // built before it and destroyed after it.
  TempDir dir_;
  std::unique_ptr<HostFileSystem> below_;
  OverlayFileSystem overlay_;
};

TEST_F(OverlayTest, WritesStayInTheOverlayAndEveryHandleSeesThem) {
  HostResult<std::unique_ptr<HostFile>> first = overlay_.open(path("BOOK"), FileAccess::ReadWrite);
  HostResult<std::unique_ptr<HostFile>> second = overlay_.open(path("BOOK"), FileAccess::ReadWrite);
  ASSERT_TRUE(first.ok() && first.value() && second.ok() && second.value());
  // Two bytes past the end of the ten: the gap becomes two zero bytes and the length 14. The
  // expected text needs its explicit length, as a plain literal would end at the first zero.
  ASSERT_TRUE(first.value()->writeAt(12, bytes("AB")).ok());
  EXPECT_EQ(second.value()->length().value(), 14u);
  EXPECT_EQ(contents("BOOK"), std::string("0123456789\0\0AB", 14));
  EXPECT_TRUE(first.value()->flush().ok());
  EXPECT_EQ(readText(dir_ / "BOOK"), "0123456789");
  // Still the same file below, by identity.
  EXPECT_EQ(first.value()->identity().value(), overlay_.identityOf(path("BOOK")).value().value());
}

TEST_F(OverlayTest, CreateDeleteAndRenameLeaveTheDirectoryAsItWas) {
  ASSERT_TRUE(overlay_.create(path("NEW")).value()->writeAt(0, bytes("new")).ok());
  EXPECT_TRUE(overlay_.exists(path("NEW")).value());
  EXPECT_EQ(contents("NEW"), "new");
  EXPECT_TRUE(overlay_.remove(path("BOOK")).value());
  EXPECT_FALSE(overlay_.exists(path("BOOK")).value());
  // Opening a deleted file is no failure: the result is ok and holds a null handle.
  EXPECT_FALSE(overlay_.open(path("BOOK"), FileAccess::ReadOnly).value());
  EXPECT_FALSE(overlay_.identityOf(path("BOOK")).value().has_value());
  ASSERT_TRUE(overlay_.rename(path("NEW"), path("BOOK")).ok());
  EXPECT_EQ(contents("BOOK"), "new");
  EXPECT_FALSE(overlay_.exists(path("NEW")).value());
  // False means that there was nothing to delete, which is not an error.
  EXPECT_FALSE(overlay_.remove(path("MISSING")).value());

  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"BOOK"});
  EXPECT_EQ(readText(dir_ / "BOOK"), "0123456789");
}

}  // namespace
}  // namespace closeout::testing
