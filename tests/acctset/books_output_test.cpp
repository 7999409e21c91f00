// An output file never takes the place of the books: the set's KEY or AGE file
// by any name, through a link, as a second hard link, or a path under the
// .closeout directory where the generations are kept is refused before
// anything is written, and every file is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "support/case_names.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

std::string sample() { return std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json"; }

std::string inScratch(const std::string& text, const fs::path& scratch) {
  std::string out = text;
  for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at)) {
    out.replace(at, 1, scratch.string());
    at += scratch.string().size();
  }
  return out;
}

struct Output {
  const char* label;
  std::string set;   // the set as named, "@" the scratch directory
  std::string file;  // the --html FILE
  std::string err;   // standard error, whole
  std::string option = "--html";
};

void PrintTo(const Output& c, std::ostream* out) { *out << c.label; }

const std::string kNothing = "; nothing was written\n";

const Output kOutputs[] = {
    {"TheKeyFile", "@/books/ACME", "@/books/ACME.KEY",
     "acctset: @/books/ACME.KEY: is @/books/ACME.KEY, the set's KEY file" + kNothing},
    {"TheAgeFile", "@/books/ACME", "@/books/ACME.AGE",
     "acctset: @/books/ACME.AGE: is @/books/ACME.AGE, the set's AGE file" + kNothing},
    {"TheReportOutputToTheKeyFile", "@/books/ACME", "@/books/ACME.KEY",
     "acctset: @/books/ACME.KEY: is @/books/ACME.KEY, the set's KEY file" + kNothing, "-o"},
    {"TheAgeFileOfASetNamedByItsKeyFile", "@/books/ACME.KEY", "@/books/ACME.AGE",
     "acctset: @/books/ACME.AGE: is @/books/ACME.AGE, the set's AGE file" + kNothing},
    {"TheKeyFileByAnotherPath", "@/books/ACME", "@/books/../books/./ACME.KEY",
     "acctset: @/books/../books/./ACME.KEY: is @/books/ACME.KEY, the set's KEY file" + kNothing},
    {"ALinkToTheKeyFile", "@/books/ACME", "@/out/key-link.html",
     "acctset: @/out/key-link.html: is @/books/ACME.KEY, the set's KEY file" + kNothing},
    {"ASecondHardLinkOfTheAgeFile", "@/books/ACME", "@/out/age-hard.html",
     "acctset: @/out/age-hard.html: is @/books/ACME.AGE, the set's AGE file" + kNothing},
    {"AFileInTheSetsGenerations", "@/books/ACME", "@/books/.closeout/ACME/report.html",
     "acctset: @/books/.closeout/ACME/report.html: lies under @/books/.closeout, where the set's "
     "generations are kept" +
         kNothing},
    {"AFileBesideTheGenerations", "@/books/ACME", "@/books/.closeout/report.html",
     "acctset: @/books/.closeout/report.html: lies under @/books/.closeout, where the set's "
     "generations are kept" +
         kNothing},
    {"TheGenerationsDirectoryItself", "@/books/ACME", "@/books/.closeout",
     "acctset: @/books/.closeout: lies under @/books/.closeout, where the set's generations are "
     "kept" +
         kNothing},
    {"UnderTheGenerationsThroughALinkedDirectory", "@/books/ACME", "@/out/kept/report.html",
     "acctset: @/out/kept/report.html: lies under @/books/.closeout, where the set's generations "
     "are kept" +
         kNothing},
};

// The sample set in books/ with its .closeout directory (the lock make --force
// takes is kept there), and in out/ a link to its KEY file, a second hard link
// of its AGE file and a link to its .closeout directory.
class BooksOutput : public ::testing::TestWithParam<Output> {
 protected:
  BooksOutput() {
    fs::create_directory(dir_ / "books");
    fs::create_directory(dir_ / "out");
    const std::string set = (dir_ / "books" / "ACME").string();
    EXPECT_EQ(runAcctset({"make", sample(), set}).status, 0);
    EXPECT_EQ(runAcctset({"make", "--force", sample(), set}).status, 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "books" / ".closeout" / "ACME"));
    fs::create_symlink(dir_ / "books" / "ACME.KEY", dir_ / "out" / "key-link.html");
    fs::create_hard_link(dir_ / "books" / "ACME.AGE", dir_ / "out" / "age-hard.html");
    fs::create_directory_symlink(dir_ / "books" / ".closeout", dir_ / "out" / "kept");
  }
  TempDir dir_;
};

TEST_P(BooksOutput, IsRefusedAndNothingIsWritten) {
  const Output& c = GetParam();
  const std::map<std::string, std::string> before = listing(dir_.path());
  const AcctsetResult result = runAcctset(
      {"report", c.option, inScratch(c.file, dir_.path()), inScratch(c.set, dir_.path())});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, inScratch(c.err, dir_.path()));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(listing(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Report, BooksOutput, ::testing::ValuesIn(kOutputs), support::ByLabel{});

// A page says when it was made, which two runs need not share.
std::string withoutTimeMade(std::string page) {
  const std::size_t made = page.find("<time id=\"made-at\">");
  if (made != std::string::npos) page.erase(made, page.find("</time>", made) - made);
  return page;
}

// A page beside the books, one over a file of another set, and one whose name
// starts as the generations' directory's does, are written.
TEST(BooksOutput, BesideTheBooksIsWritten) {
  TempDir dir;
  const std::string set = (dir / "ACME").string();
  ASSERT_EQ(runAcctset({"make", sample(), set}).status, 0);
  ASSERT_EQ(runAcctset({"make", sample(), (dir / "OTHER").string()}).status, 0);
  const AcctsetResult page = runAcctset({"report", "--html", (dir / "ACME.html").string(), set});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(readText(dir / "ACME.html").rfind("<!DOCTYPE html>", 0), 0u);
  const AcctsetResult over = runAcctset({"report", "--html", (dir / "OTHER.KEY").string(), set});
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(withoutTimeMade(readText(dir / "OTHER.KEY")),
            withoutTimeMade(readText(dir / "ACME.html")));
  // A name beside the generations' directory that starts as its name does.
  ASSERT_EQ(runAcctset({"make", "--force", sample(), set}).status, 0);
  ASSERT_TRUE(fs::is_directory(dir / ".closeout"));
  const AcctsetResult named =
      runAcctset({"report", "--html", (dir / ".closeout.html").string(), set});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(readText(dir / ".closeout.html").rfind("<!DOCTYPE html>", 0), 0u);
}

}  // namespace
}  // namespace closeout::testing
