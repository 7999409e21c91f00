// Joining a directory and a name into a host path, and splitting one again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/host_path.h"
#include "support/case_names.h"

namespace closeout {
namespace {

// One join case. The views refer to string literals, which live as long as the program, so copying
// a case into the test's parameter keeps them valid.
struct Join {
  const char* label;
  std::string_view directory;
  std::string_view name;
  std::string_view path;
};

// GoogleTest finds this by argument-dependent lookup. Without it a case would print as raw bytes,
// pointer values included, which can differ from run to run.
void PrintTo(const Join& join, std::ostream* out) { *out << join.label; }

class JoinPath : public testing::TestWithParam<Join> {};

TEST_P(JoinPath, PutsOneSlashBetweenDirectoryAndName) {
  EXPECT_EQ(joinPath(GetParam().directory, GetParam().name), GetParam().path);
}

// A directory that already ends in a slash gets no second one: "/" gives "/ACME.KEY". An empty
// directory adds no slash either, since "/FILENAME" would turn a relative name into one in the
// root.
INSTANTIATE_TEST_SUITE_P(
    Paths, JoinPath,
    testing::Values(Join{"Relative", "books", "ACME.KEY", "books/ACME.KEY"},
                    Join{"Absolute", "/srv/books", "ACME.AGE", "/srv/books/ACME.AGE"},
                    Join{"Root", "/", "ACME.KEY", "/ACME.KEY"},
                    Join{"TrailingSlash", "books/", "ACME.KEY", "books/ACME.KEY"},
                    Join{"CurrentDirectory", ".", "FILENAME", "./FILENAME"},
                    Join{"EmptyDirectory", "", "FILENAME", "FILENAME"},
                    Join{"BlankName", "books", "A B", "books/A B"},
                    Join{"DotDirectoryName", "books", ".closeout", "books/.closeout"}),
    support::ByLabel());

struct Split {
  const char* label;
  std::string_view path;
  std::string_view directory;
  std::string_view name;
};

void PrintTo(const Split& split, std::ostream* out) { *out << split.label; }

class SplitPath : public testing::TestWithParam<Split> {};

// The one-part helpers must agree with splitPath, so each case checks both ways to the same
// answer.
TEST_P(SplitPath, GivesTheDirectoryAndTheNameAfterTheLastSlash) {
  const PathParts parts = splitPath(GetParam().path);
  EXPECT_EQ(parts.directory, GetParam().directory);
  EXPECT_EQ(parts.name, GetParam().name);
  EXPECT_EQ(directoryOf(GetParam().path), GetParam().directory);
  EXPECT_EQ(nameOf(GetParam().path), GetParam().name);
}

// Only the last slash is cut: "books//ACME" keeps "books/" as its directory. The root keeps its
// slash, and a path without one lies in ".".
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPath,
    testing::Values(Split{"Relative", "books/ACME.KEY", "books", "ACME.KEY"},
                    Split{"Deep", "/srv/books/.closeout/ACME", "/srv/books/.closeout", "ACME"},
                    Split{"BareName", "ACME", ".", "ACME"},
                    Split{"InTheRoot", "/ACME", "/", "ACME"}, Split{"TheRootItself", "/", "/", ""},
                    Split{"TrailingSlash", "books/", "books", ""}, Split{"Empty", "", ".", ""},
                    Split{"DoubledSlash", "books//ACME", "books/", "ACME"}),
    support::ByLabel());

// What a split gives back joins into the path again, for every path that names
// an entry.
TEST(HostPath, SplitThenJoinGivesThePathBack) {
  // A bare "ACME" is left out because it splits into "." and "ACME" and joins as "./ACME".
  // "books//ACME" would likewise lose a slash.
  for (const std::string_view path : {"books/ACME.KEY", "/srv/b/ACME", "/ACME", "x/y/z"}) {
    const PathParts parts = splitPath(path);
    EXPECT_EQ(joinPath(parts.directory, parts.name), path);
  }
}

}  // namespace
}  // namespace closeout
