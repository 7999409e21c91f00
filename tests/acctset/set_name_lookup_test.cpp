// The set a command line names, as the host's answers decide it: BASE.KEY (or
// .AGE) alone is the one file of a set of that name only while generations are
// kept for that one file and none for BASE; a look-up the host cannot answer
// leaves the text as the set DIR/BASE, for the command's own open to tell, and a
// directory the host cannot look at is no refusal.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

// The in-memory host whose isDirectory fails with EIO on the paths named.
class UnsureFileSystem final : public FileSystemWrapper {
 public:
  UnsureFileSystem(MemoryFileSystem& below, std::set<std::string> failing)
      : FileSystemWrapper(below), failing_(std::move(failing)) {}
  HostResult<bool> isDirectory(const std::string& path) override {
    if (failing_.count(path) != 0) return HostFailure(HostOperation::Lookup, EIO, path);
    return FileSystemWrapper::isDirectory(path);
  }

 private:
  std::set<std::string> failing_;
};

struct Lookup {
  const char* name;
  const char* text;                      // the set as the command line names it
  std::vector<std::string> files;        // in books/
  std::vector<std::string> directories;  // under books/
  std::set<std::string> failingLooks;    // isDirectory fails there
  const char* key;                       // the set's two files, "" for a refusal
  const char* age;
  const char* refusal = "";
};

void PrintTo(const Lookup& c, std::ostream* out) { *out << c.name; }

std::string lookupName(const ::testing::TestParamInfo<Lookup>& info) { return info.param.name; }

const Lookup kLookups[] = {
    {"AKeyFileAloneIsItsSetsKey", "books/Z.KEY", {"Z.KEY"}, {}, {}, "books/Z.KEY", "books/Z.AGE"},
    {"AKeyFileWithGenerationsOfItsOwnIsOneFile",
     "books/Z.KEY",
     {"Z.KEY"},
     {".closeout", ".closeout/Z.KEY"},
     {},
     "books/Z.KEY",
     "books/Z.KEY"},
    {"AnAgeFileWithGenerationsOfItsOwnIsOneFile",
     "books/Z.AGE",
     {"Z.AGE"},
     {".closeout", ".closeout/Z.AGE"},
     {},
     "books/Z.AGE",
     "books/Z.AGE"},
    // Generations of the set Z too: the file is Z's.
    {"AKeyFileWhoseSetKeepsGenerationsToo",
     "books/Z.KEY",
     {"Z.KEY"},
     {".closeout", ".closeout/Z.KEY", ".closeout/Z"},
     {},
     "books/Z.KEY",
     "books/Z.AGE"},
    {"AKeyFileBesideItsAgeFile",
     "books/Z.KEY",
     {"Z.KEY", "Z.AGE"},
     {".closeout", ".closeout/Z.KEY"},
     {},
     "books/Z.KEY",
     "books/Z.AGE"},
    // The host cannot say whether generations are kept for the one file: none are.
    {"GenerationsThatCannotBeLookedAt",
     "books/Z.KEY",
     {"Z.KEY"},
     {".closeout", ".closeout/Z.KEY"},
     {"books/.closeout/Z.KEY"},
     "books/Z.KEY",
     "books/Z.AGE"},
    // Nor whether the named file is a file: the text is the set's base name.
    {"AFileThatCannotBeLookedAt",
     "books/Z.KEY",
     {"Z.KEY", "Z.AGE"},
     {},
     {"books/Z.KEY"},
     "books/Z.KEY.KEY",
     "books/Z.KEY.AGE"},
    {"ADirectoryThatCannotBeLookedAt",
     "books/Z",
     {"Z.KEY", "Z.AGE"},
     {},
     {"books"},
     "books/Z.KEY",
     "books/Z.AGE"},
    {"AFileWhereTheDirectoryShouldBe",
     "books/Z.KEY/Z",
     {"Z.KEY"},
     {},
     {},
     "",
     "",
     "books/Z.KEY: not a directory"},
};

class SetNameLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(SetNameLookup, NamesTheSetTheFilesMake) {
  const Lookup& c = GetParam();
  MemoryFileSystem memory;
  memory.addDirectory("books");
  for (const std::string& file : c.files) memory.put("books/" + file, {'x'});
  for (const std::string& directory : c.directories) memory.addDirectory("books/" + directory);
  UnsureFileSystem host(memory, c.failingLooks);
  if (*c.refusal != '\0') {
    try {
      (void)acctset::namedSet(host, c.text);
      ADD_FAILURE() << "named";
    } catch (const acctset::InputError& failure) {
      EXPECT_STREQ(failure.what(), c.refusal);
    }
    return;
  }
  const acctset::SetName name = acctset::namedSet(host, c.text);
  EXPECT_EQ(name.paths.key, c.key);
  EXPECT_EQ(name.paths.age, c.age);
}

INSTANTIATE_TEST_SUITE_P(Host, SetNameLookup, ::testing::ValuesIn(kLookups), lookupName);

}  // namespace
}  // namespace closeout::testing
