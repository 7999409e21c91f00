// A set named on the command line: by either of its files (as tab completion
// gives them), through links, by the one file of a set whose KEY and AGE names
// lead to one file, by the files of a blank base name, or as DIR/BASE; a
// directory that is not there is named as missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "support/case_names.h"
#include "support/file_bytes.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

std::string sample() { return std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json"; }

// "@" at the start of an argument stands for the scratch directory, in the
// arguments and the messages alike.
std::string inScratch(const std::string& text, const fs::path& scratch) {
  std::string out = text;
  for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at)) {
    out.replace(at, 1, scratch.string());
    at += scratch.string().size();
  }
  return out;
}

std::vector<std::string> inScratch(const std::vector<std::string>& arguments,
                                   const fs::path& scratch) {
  std::vector<std::string> out;
  out.reserve(arguments.size());
  for (const std::string& argument : arguments) out.push_back(inScratch(argument, scratch));
  return out;
}

// The scratch directory: the sample as books/ACME, a link pair books/L.* to it,
// a plain file where a directory could be, and a set whose two names are files
// that are themselves the files of a set (books/X.KEY.KEY beside books/X.KEY).
class Books {
 public:
  Books() {
    fs::create_directory(dir_ / "books");
    const AcctsetResult made = runAcctset({"make", sample(), (dir_ / "books" / "ACME").string()});
    EXPECT_EQ(made.status, 0) << made.err;
    fs::create_symlink("ACME.KEY", dir_ / "books" / "L.KEY");
    fs::create_symlink("ACME.AGE", dir_ / "books" / "L.AGE");
    writeText(dir_ / "plain", "not a directory\n");
    // Files whose names have no extension to take off: no dot, a leading dot
    // only, a trailing dot; and a file beside the AGE file of its own set.
    for (const char* name : {"NODOT", ".hidden", "TRAIL.", "Y.DAT", "Y.DAT.AGE"}) {
      writeText(dir_ / "books" / name, "not a set\n");
    }
    for (const char* name : {"X.KEY", "X.AGE", "X.KEY.KEY", "X.KEY.AGE"}) {
      fs::copy_file(dir_ / "books" / "ACME.KEY", dir_ / "books" / name);
    }
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

struct Naming {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  std::string err;                  // standard error, whole
  std::vector<std::string> sameAs;  // a command whose standard output this one's equals
  bool mayPrintNothing = false;     // the command prints nothing for this set
};

void PrintTo(const Naming& c, std::ostream* out) { *out << c.label; }

const Naming kNamings[] = {
    {"ShowByTheKeyFile", {"show", "@/books/ACME.KEY"}, 0, "", {"show", "@/books/ACME"}},
    {"ShowByTheAgeFile",
     {"show", "--exact", "@/books/ACME.AGE"},
     0,
     "",
     {"show", "--exact", "@/books/ACME"}},
    {"CheckByTheKeyFile", {"check", "@/books/ACME.KEY"}, 0, "", {"check", "@/books/ACME"}},
    {"ExportByTheAgeFile", {"export", "@/books/ACME.AGE"}, 0, "", {"export", "@/books/ACME"}},
    {"DiffOfTheSetsTwoFiles", {"diff", "@/books/ACME.KEY", "@/books/ACME.AGE"}, 0, "", {}},
    {"PreviewByTheKeyFile", {"preview", "@/books/ACME.KEY"}, 0, "", {"preview", "@/books/ACME"}},
    {"ReportByTheAgeFile", {"report", "@/books/ACME.AGE"}, 0, "", {"report", "@/books/ACME"}},
    {"GenerationsByTheKeyFile",
     {"generations", "@/books/ACME.KEY"},
     0,
     "",
     {"generations", "@/books/ACME"},
     true},
    {"ExportThroughALinkToTheKeyFile",
     {"export", "@/books/L.KEY"},
     0,
     "",
     {"export", "@/books/ACME"}},
    // A file of a set wins over the set of that name.
    {"AFileOfASetBeforeTheSetOfItsName",
     {"export", "@/books/X.KEY"},
     0,
     "",
     {"export", "@/books/X"}},
    {"AMissingFileIsDirAndBase",
     {"show", "@/books/NONE.KEY"},
     2,
     "acctset: @/books/NONE.KEY.KEY: no such file\n",
     {}},
    {"ShowInAMissingDirectory",
     {"show", "@/missing/ACME"},
     2,
     "acctset: @/missing: no such directory\n",
     {}},
    {"MakeInAMissingDirectory",
     {"make", sample(), "@/missing/deeper/ACME"},
     2,
     "acctset: @/missing/deeper: no such directory\n",
     {}},
    {"DiffWithASetInAMissingDirectory",
     {"diff", "@/books/ACME", "@/missing/ACME"},
     2,
     "acctset: @/missing: no such directory\n",
     {}},
    {"RestoreInAMissingDirectory",
     {"restore", "@/missing/ACME.KEY"},
     2,
     "acctset: @/missing: no such directory\n",
     {}},
    {"ShowInAFile", {"show", "@/plain/ACME"}, 2, "acctset: @/plain: not a directory\n", {}},
    // A file whose name has no extension is the base name of a set.
    {"AFileWithNoDotIsABaseName",
     {"show", "@/books/NODOT"},
     2,
     "acctset: @/books/NODOT.KEY: no such file\n",
     {}},
    {"AFileWithALeadingDotOnlyIsABaseName",
     {"show", "@/books/.hidden"},
     2,
     "acctset: @/books/.hidden.KEY: no such file\n",
     {}},
    {"AFileWithATrailingDotIsABaseName",
     {"show", "@/books/TRAIL."},
     2,
     "acctset: @/books/TRAIL..KEY: no such file\n",
     {}},
    // One file of the set of that base name there is enough to name that set.
    {"AFileBesideTheAgeFileOfItsSet",
     {"show", "@/books/Y.DAT"},
     2,
     "acctset: @/books/Y.DAT.KEY: no such file\n",
     {}},
};

class SetNaming : public ::testing::TestWithParam<Naming> {};

// A report says when it was made, which two runs need not share.
std::string withoutTimeMade(std::string text) {
  const std::size_t made = text.find("\nMade ");
  if (made != std::string::npos) text.erase(made, text.find(';', made) - made);
  return text;
}

TEST_P(SetNaming, NamesTheSetOrSaysWhy) {
  const Books books;
  const Naming& c = GetParam();
  const std::map<std::string, std::string> before = listing(books.path());
  const AcctsetResult result = runAcctset(inScratch(c.arguments, books.path()));
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.err, inScratch(c.err, books.path()));
  if (!c.sameAs.empty()) {
    const AcctsetResult canonical = runAcctset(inScratch(c.sameAs, books.path()));
    EXPECT_EQ(canonical.status, c.status);
    EXPECT_TRUE(c.mayPrintNothing || !canonical.out.empty());
    EXPECT_EQ(withoutTimeMade(result.out), withoutTimeMade(canonical.out));
  }
  EXPECT_EQ(listing(books.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, SetNaming, ::testing::ValuesIn(kNamings), support::ByLabel{});

// make --force into a set named by its KEY file replaces that set's two files,
// and makes no file of the KEY file's name with another extension.
TEST(SetNaming, MakeByTheKeyFileReplacesThatSet) {
  const Books books;
  const fs::path dir = books.path() / "books";
  fs::remove(dir / "L.KEY");
  fs::remove(dir / "L.AGE");
  const fs::path description = books.path() / "other.json";
  const AcctsetResult exported = runAcctset({"export", (dir / "ACME").string()});
  ASSERT_EQ(exported.status, 0);
  // The sample with its first account's text changed.
  std::string text = exported.out;
  const std::size_t at = text.find("Hardware");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "Software");
  writeText(description, text);
  const AcctsetResult made =
      runAcctset({"make", "--force", description.string(), (dir / "ACME.KEY").string()});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(runAcctset({"export", (dir / "ACME").string()}).out, text);
  EXPECT_FALSE(fs::exists(dir / "ACME.KEY.KEY"));
  EXPECT_FALSE(fs::exists(dir / "ACME.KEY.AGE"));
}

// The close-out's names for a base name of eleven characters or more lead to
// one file, FIRST8.EXT: named by that file, the set is it, as its KEY and its
// AGE file both.
TEST(SetNaming, TheOneFileOfASetWhoseNamesLeadToOneFile) {
  const Books books;
  const fs::path dir = books.path() / "books";
  fs::copy_file(dir / "ACME.KEY", dir / "ABCDEFGH.IJK");
  const std::uint64_t length = fs::file_size(dir / "ABCDEFGH.IJK");
  const AcctsetResult exported = runAcctset({"export", (dir / "ABCDEFGH.IJK").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string lengthLine = "\"length\": " + std::to_string(length) + "\n";
  const std::size_t key = exported.out.find(lengthLine);
  ASSERT_NE(key, std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find(lengthLine, key + 1), std::string::npos) << exported.out;
  // Its own KEY and AGE files beside it make it the set of that base name again.
  fs::copy_file(dir / "ACME.KEY", dir / "ABCDEFGH.IJK.KEY");
  fs::copy_file(dir / "ACME.AGE", dir / "ABCDEFGH.IJK.AGE");
  EXPECT_EQ(runAcctset({"export", (dir / "ABCDEFGH.IJK").string()}).out,
            runAcctset({"export", (dir / "ACME").string()}).out);
}

// A blank base name gives the close-out the files .KEY and .AGE: named by
// either, they are the set.
TEST(SetNaming, TheFilesOfABlankBaseName) {
  const Books books;
  const fs::path dir = books.path() / "books";
  fs::copy_file(dir / "ACME.KEY", dir / ".KEY");
  fs::copy_file(dir / "ACME.AGE", dir / ".AGE");
  const std::string canonical = runAcctset({"export", (dir / "ACME").string()}).out;
  for (const char* file : {".KEY", ".AGE"}) {
    const AcctsetResult exported = runAcctset({"export", (dir / file).string()});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, canonical) << file;
  }
}

}  // namespace
}  // namespace closeout::testing
