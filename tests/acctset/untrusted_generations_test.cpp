// A .closeout the books' owner does not control, with the real programs: one
// that anyone may write to, one of another user, and the same of a directory in
// it. The close-out closes the set out all the same, byte for byte, warns once
// and keeps no generation there; acctset generations, restore and make --force
// refuse. None of them creates, writes, renames or removes anything under that
// .closeout: a listing with each path's owner, group, mode, change times and
// bytes is the same after as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "books/file_pair.h"
#include "host/host_file_system.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::readBytes;

constexpr uid_t kSuiteUser = 1000;

// Every path under the root, no link followed, with its owner, group, mode,
// the times its data and its inode last changed, and a file's bytes.
std::map<std::string, std::string> statListing(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) {
      entries[entry.path().string()] = "gone";
      continue;
    }
    std::string what =
        std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
        std::to_string(status.st_mode) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
        std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) + "." +
        std::to_string(status.st_ctim.tv_nsec);
    if (S_ISREG(status.st_mode)) {
      const testing::Bytes bytes = readBytes(entry.path());
      what += " " + std::string(bytes.begin(), bytes.end());
    } else if (S_ISLNK(status.st_mode)) {
      what += " -> " + fs::read_symlink(entry.path()).string();
    }
    entries[fs::relative(entry.path(), root).string()] = what;
  }
  return entries;
}

struct UntrustedCase {
  const char* name;
  const char* directory;  // the directory found wanting, under the books' directory
  bool anotherUser;       // given to the suite's user, else opened to everyone
  const char* reason;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const UntrustedCase& c, std::ostream* out) { *out << c.name; }

const UntrustedCase kCases[] = {
    {"CloseoutAnyoneMayWriteTo", ".closeout", false, "users other than its owner may write to it"},
    {"CloseoutOfAnotherUser", ".closeout", true, "it is a directory of another user"},
    {"SetDirectoryAnyoneMayWriteTo", ".closeout/ACME", false,
     "users other than its owner may write to it"},
    {"GenerationOfAnotherUser", ".closeout/ACME/1", true, "it is a directory of another user"},
};

class UntrustedGenerations : public ::testing::TestWithParam<UntrustedCase> {
 protected:
  testing::ProcessResult acctset(const std::vector<std::string>& arguments) {
    return testing::runProcess(ACCTSET_BINARY, arguments, site.work());
  }
  std::string set() const { return (site.books() / "ACME").string(); }
  fs::path closeout() const { return site.books() / ".closeout"; }

  testing::CloseOutSite site;
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
};

TEST_P(UntrustedGenerations, TheCloseOutGoesOnWithoutThemAndAcctsetRefuses) {
  const UntrustedCase& c = GetParam();
  if (c.anotherUser && ::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  // A first close-out keeps generation 1 in a .closeout of the books' owner
  // (root, as the test runs); then the books are due again.
  books.write(site.books(), "ACME");
  site.writeHandOffFiles();
  const testing::ProcessResult first = site.run();
  ASSERT_EQ(first.status, 0);
  ASSERT_TRUE(fs::is_directory(closeout() / "ACME/1"));
  books.write(site.books(), "ACME");
  const fs::path wanting = site.books() / c.directory;
  if (c.anotherUser) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(wanting))
      ASSERT_EQ(::lchown(entry.path().c_str(), kSuiteUser, kSuiteUser), 0) << entry.path();
    ASSERT_EQ(::lchown(wanting.c_str(), kSuiteUser, kSuiteUser), 0);
  } else {
    ASSERT_EQ(::chmod(wanting.c_str(), 0777), 0);
  }
  const std::map<std::string, std::string> before = statListing(closeout());
  const std::string problem = "keeping generations in " + wanting.string() + ": " + c.reason;

  site.writeHandOffFiles();
  const testing::ProcessResult run = site.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
  // The same screen as the close-out that kept a generation.
  EXPECT_EQ(run.output, first.output);
  EXPECT_EQ(run.errors.find("closeout: warning: " + problem +
                            "; the close-out goes on unlocked and without a generation\n"),
            0U)
      << run.errors;
  EXPECT_EQ(statListing(closeout()), before);

  const testing::ProcessResult listed = acctset({"generations", set()});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.output, "");
  EXPECT_EQ(listed.errors,
            "acctset: " + set() + ": its generations are not read: " + problem + "\n");
  const testing::ProcessResult exported = acctset({"export", set()});
  ASSERT_EQ(exported.status, 0) << exported.errors;
  testing::writeText(site.work() / "desc.json", exported.output);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"restore", set()},
        std::vector<std::string>{"restore", "--force", set(), "1"},
        std::vector<std::string>{"make", "--force", (site.work() / "desc.json").string(), set()}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments[1]);
    const testing::ProcessResult restored = acctset(arguments);
    EXPECT_EQ(restored.status, 1);
    EXPECT_EQ(restored.output, "");
    EXPECT_EQ(restored.errors, "acctset: " + set() + ": cannot take the set's lock: " + problem +
                                   "; nothing was changed\n");
  }
  EXPECT_EQ(statListing(closeout()), before);
  EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
}

INSTANTIATE_TEST_SUITE_P(Directories, UntrustedGenerations, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UntrustedCase>& param) {
                           return std::string(param.param.name);
                         });

// A replacement on record that names files planted beside the books, in a
// directory of the generations anyone may write to: nobody carries it out, and
// nobody reads the books past it. The same record where the books' owner keeps
// it is carried out (the books are the planted ones, then closed out), so the
// plant is one the programs would follow.
TEST(PlantedReplacement, IsCarriedOutOnlyFromADirectoryTheBooksOwnerControls) {
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder planted = testing::periodOneBooks(6, 7);
  for (const bool anyoneMayWrite : {false, true}) {
    SCOPED_TRACE(anyoneMayWrite ? "anyone may write to it" : "the owner's alone");
    testing::CloseOutSite site;
    books.write(site.books(), "ACME");
    site.writeHandOffFiles();
    ASSERT_EQ(site.run().status, 0);
    books.write(site.books(), "ACME");
    const fs::path key = site.keyPath();
    const fs::path age = site.agePath();
    const fs::path newKey = site.books() / "ACME.KEY.tmp-planted00000";
    const fs::path newAge = site.books() / "ACME.AGE.tmp-planted00000";
    testing::writeBytes(newKey, planted.keyFile());
    testing::writeBytes(newAge, planted.ageFile());
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    PairRecord record;
    const std::pair<fs::path, fs::path> pairs[] = {{key, newKey}, {age, newAge}};
    for (std::size_t i = 0; i < 2; ++i) {
      record.entries[i].files = {pairs[i].second.string(), pairs[i].first.string()};
      record.entries[i].oldFile = fileStateOf(*host, pairs[i].first.string()).value();
      record.entries[i].newFile = fileStateOf(*host, pairs[i].second.string()).value();
    }
    const fs::path set = site.books() / ".closeout/ACME";
    testing::writeText(set / "replacing", pairRecordText(record));
    if (anyoneMayWrite) {
      ASSERT_EQ(::chmod(set.c_str(), 0777), 0);
    }
    const std::map<std::string, std::string> before = statListing(site.books());

    site.writeHandOffFiles();
    const testing::ProcessResult run = site.run();
    if (!anyoneMayWrite) {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(readBytes(key), testing::periodOneBooksClosedOut(6, 7).keyFile());
      EXPECT_EQ(readBytes(age), testing::periodOneBooksClosedOut(6, 7).ageFile());
      EXPECT_FALSE(fs::exists(set / "replacing"));
      continue;
    }
    // Without the lock the record can be neither trusted nor settled, and the
    // books may be one file of each: the run ends before it reads them.
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors.find("closeout: warning: keeping generations in " + set.string() +
                              ": users other than its owner may write to it; a replacement of "
                              "the set's files stopped part way (" +
                              (set / "replacing").string() +
                              ") cannot be settled without the lock; the close-out ends before "
                              "it reads the books, which are left as they are with the record\n"),
              0U)
        << run.errors;
    // Everything as it was: the books, the planted files and the record.
    const std::map<std::string, std::string> afterRun = statListing(site.books());
    EXPECT_EQ(afterRun, before);

    // A command that reads the set refuses to settle it there.
    const testing::ProcessResult shown = testing::runProcess(
        ACCTSET_BINARY, {"show", (site.books() / "ACME").string()}, site.work());
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.errors, "acctset: " + (site.books() / "ACME").string() +
                                ": cannot take the set's lock: keeping generations in " +
                                set.string() +
                                ": users other than its owner may write to it; nothing was "
                                "changed\n");
    EXPECT_EQ(statListing(site.books()), afterRun);
  }
}

}  // namespace
}  // namespace closeout
