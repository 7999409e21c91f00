// Every shape of set a close-out meets, closed out by build/closeout and put
// back by build/acctset restore --force of the set named by its KEY file: the
// drive directory then holds every file byte for byte as before the close-out,
// its links as they were (a symbolic link still one, two hard links of one file
// still one file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "acctset_support.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/sweep_books.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int16_t kLastRecord = 32767;

// A due close-out whose KEY header counts up to the last record number: every
// account record up to it is written before the count wraps.
AccountSetBuilder indexCountThatWraps() {
  AccountSetBuilder set({.keyHeaderText = "0",
                         .indexRecordCount = kLastRecord,
                         .bucketCountText = " 3",
                         .periodText = " 2",
                         .flagText = "U"});
  set.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  set.addBucketTexts({"0.5", "-2", "0.1", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  for (int r = 2; r <= kLastRecord; ++r) set.addAccount(3);
  return set;
}

// A due close-out whose AGE header counts up to the last record number: every
// bucket record up to it is cleared before the count wraps.
AccountSetBuilder bucketCountThatWraps() {
  AccountSetBuilder set({.keyHeaderText = "0",
                         .indexRecordCount = 2,
                         .bucketCountText = "32767",
                         .periodText = " 4",
                         .flagText = "U"});
  for (int r = 2; r <= kLastRecord; ++r)
    set.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  set.addAccount(3);
  return set;
}

struct Shape {
  const char* name;
  std::string baseName;  // as FILENAME holds it
  std::string keyFile;   // the KEY file's name in the drive directory
  // Puts the set's files (and any others) into the drive directory.
  std::function<void(const fs::path&)> put;
  // The close-out stops in its error trap (after saving its generation), with
  // no summary line.
  bool stopsWithAnError = false;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

void putSweep(const fs::path& books, std::string_view hostBase) {
  sweepBooks().write(books, hostBase);
}

const Shape kShapes[] = {
    {"Plain", "ACME", "ACME.KEY", [](const fs::path& books) { putSweep(books, "ACME"); }},
    {"LowerCaseBesideUpperCase", "acme", "acme.KEY",
     [](const fs::path& books) {
       putSweep(books, "acme");
       // The upper-case set is another set: the close-out and the restore leave it.
       periodOneBooks(3, 3).write(books, "ACME");
     }},
    {"EncodedCharacters", "A/B%\xe4", "A%2FB%25\xe4.KEY",
     [](const fs::path& books) { putSweep(books, "A%2FB%25\xe4"); }},
    {"BlankBaseName", "  ", ".KEY", [](const fs::path& books) { putSweep(books, ""); }},
    {"KeyAndAgeOneFileByALink", "ACME", "ACME.KEY",
     [](const fs::path& books) {
       writeBytes(books / "ACME.KEY", sweepBooks().ageFile());
       fs::create_symlink("ACME.KEY", books / "ACME.AGE");
     }},
    {"KeyAndAgeOneFileByAHardLink", "ACME", "ACME.KEY",
     [](const fs::path& books) {
       writeBytes(books / "ACME.AGE", sweepBooks().ageFile());
       fs::create_hard_link(books / "ACME.AGE", books / "ACME.KEY");
     }},
    // A base name with a dot: its extension is taken for both names, one file.
    {"KeyAndAgeOneFileByABaseNameEndingInKey", "ACME.KEY", "ACME.KEY",
     [](const fs::path& books) { writeBytes(books / "ACME.KEY", sweepBooks().ageFile()); }},
    {"KeyAndAgeOneFileByADotInTheBaseName", "3DUDF8NL.YB5", "3DUDF8NL.YB5",
     [](const fs::path& books) { writeBytes(books / "3DUDF8NL.YB5", sweepBooks().ageFile()); }},
    {"IndexCountThatWraps", "ACME", "ACME.KEY",
     [](const fs::path& books) { indexCountThatWraps().write(books, "ACME"); }, true},
    {"BucketCountThatWraps", "ACME", "ACME.KEY",
     [](const fs::path& books) { bucketCountThatWraps().write(books, "ACME"); }, true},
    {"FilesThatEndInsideARecord", "ACME", "ACME.KEY",
     [](const fs::path& books) {
       // The KEY file ends 20 bytes into account record 6, the AGE file 50
       // bytes into bucket record 7.
       Bytes key = sweepBooks().keyFile();
       key.resize(5 * 57 + 20);
       Bytes age = sweepBooks().ageFile();
       age.resize(6 * 96 + 50);
       writeBytes(books / "ACME.KEY", key);
       writeBytes(books / "ACME.AGE", age);
     }},
};

// Every path under the drive directory but the generations, with what it holds.
std::map<std::string, std::string> driveFiles(const fs::path& books) {
  std::map<std::string, std::string> files = listing(books);
  std::erase_if(files, [](const auto& entry) {
    return entry.first == ".closeout" || entry.first.starts_with(".closeout/");
  });
  return files;
}

// Each regular file of the drive directory (the generations left out) by the
// first of the names that give the same file: names that are hard links of one
// file map to one name.
std::map<std::string, std::string> sameFiles(const fs::path& books) {
  std::map<std::string, std::string> names;
  std::map<std::pair<std::uintmax_t, std::uintmax_t>, std::string> first;
  for (const fs::directory_entry& entry : fs::directory_iterator(books)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) throw std::runtime_error("lstat");
    const std::string name = entry.path().filename().string();
    auto [at, added] = first.try_emplace({status.st_dev, status.st_ino}, name);
    if (!added && name < at->second) at->second = name;
    names[name] = "";
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(books)) {
    const std::string name = entry.path().filename().string();
    if (names.count(name) == 0) continue;
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) throw std::runtime_error("lstat");
    names[name] = first.at({status.st_dev, status.st_ino});
  }
  return names;
}

// The shape laid out in a site of its own with the hand-off files naming it,
// and what its drive directory holds before the close-out.
class ShapeSite : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    GetParam().put(site.books());
    site.writeHandOffFiles(GetParam().baseName);
    before = driveFiles(site.books());
  }

  CloseOutSite site;
  std::map<std::string, std::string> before;
};

class RestoreShapes : public ShapeSite {};

TEST_P(RestoreShapes, RestoreOfTheKeyFileUndoesTheCloseOut) {
  const std::map<std::string, std::string> filesBefore = sameFiles(site.books());
  ASSERT_EQ(before.count(GetParam().keyFile), 1U) << "the shape's KEY file is not there";

  const ProcessResult closedOut = site.run();
  ASSERT_TRUE(fs::is_directory(site.books() / ".closeout")) << closedOut.output;
  ASSERT_NE(driveFiles(site.books()), before) << "the close-out changed nothing";

  const AcctsetResult restored =
      runAcctset({"restore", "--force", (site.books() / GetParam().keyFile).string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(driveFiles(site.books()), before) << restored.out << restored.err;
  EXPECT_EQ(sameFiles(site.books()), filesBefore) << "links not kept";
}

// The set the close-out's summary line names in its undo command, read back as
// a shell reads the word (in single quotes where it needs them) and with the
// bytes it shows escaped (\xNN) as they are.
std::string undoCommandSet(const std::string& errors) {
  const std::string before = "(acctset restore ";
  const std::size_t at = errors.find(before);
  if (at == std::string::npos) return "";
  std::string word;
  std::size_t i = at + before.size();
  bool quoted = false;
  for (; i < errors.size() && (quoted || errors[i] != ' '); ++i) {
    if (errors[i] == '\'') {
      quoted = !quoted;
    } else if (errors.compare(i, 2, "\\x") == 0 && i + 3 < errors.size()) {
      word += static_cast<char>(std::stoi(errors.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      word += errors[i];
    }
  }
  return word;
}

class SummaryUndo : public ShapeSite {};

// What the summary tells the operator to run undoes the close-out: the set it
// names is this set, whatever its shape.
TEST_P(SummaryUndo, TheCommandItNamesUndoesTheCloseOut) {
  const ProcessResult closedOut = site.run();
  const std::string set = undoCommandSet(closedOut.errors);
  ASSERT_NE(set, "") << closedOut.errors;
  const AcctsetResult restored = runAcctset({"restore", set});
  EXPECT_EQ(restored.status, 0) << closedOut.errors << restored.err;
  EXPECT_EQ(driveFiles(site.books()), before) << closedOut.errors << restored.out << restored.err;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RestoreShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& entry) { return std::string(entry.param.name); });

std::vector<Shape> shapesWithASummary() {
  std::vector<Shape> shapes;
  for (const Shape& shape : kShapes) {
    if (!shape.stopsWithAnError) shapes.push_back(shape);
  }
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SummaryUndo, ::testing::ValuesIn(shapesWithASummary()),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A book file with a further name outside the set (a hard link in another
// directory) is not restored, forced or not: that name would go on giving the
// books as they are. The refusal says what to do, and nothing changes.
TEST(RestoreLinks, ABookWithANameOutsideTheSetIsRefusedAndNothingChanges) {
  CloseOutSite site;
  putSweep(site.books(), "ACME");
  site.writeHandOffFiles("ACME");
  const ProcessResult closedOut = site.run();
  ASSERT_TRUE(fs::is_directory(site.books() / ".closeout")) << closedOut.output;
  const fs::path elsewhere = site.work() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_hard_link(site.agePath(), elsewhere / "AGE");
  const std::map<std::string, std::string> before = listing(site.work());

  const AcctsetResult restored = runAcctset({"restore", "--force", site.keyPath().string()});
  EXPECT_EQ(restored.status, 1);
  EXPECT_EQ(restored.out, "");
  const std::string age = site.agePath().string();
  EXPECT_EQ(restored.err, "acctset: " + age +
                              " has 2 hard links, 1 of them a name outside the set, which a "
                              "restore would leave holding the books as they are: remove that "
                              "name (or make it a symbolic link to " +
                              age + ") and restore again; nothing was restored\n");
  EXPECT_EQ(listing(site.work()), before);
}

}  // namespace
}  // namespace closeout::testing
