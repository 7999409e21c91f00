// A replacement of the set's files that nobody can settle, with the real
// programs on real files: acctset restore killed by strace between its two
// exchanges (the KEY file the generation's, the AGE file the closed-out one,
// the record beside them), then what the record needs taken away, or the
// lock the settling needs. Neither direction is possible, or none may be
// taken, so the close-out must not read the books: it ends with an error
// before it opens the KEY file, writes nothing, saves no generation and keeps
// the record and FILENAME; acctset refuses the set too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::AcctsetResult;
using testing::Bytes;
using testing::readBytes;
using testing::runAcctset;

constexpr const char* kStrace = "/usr/bin/strace";

struct Unsettled {
  const char* name;
  // What became of the replacement after the kill, given the books' directory.
  void (*take)(const fs::path& books);
  // The run's error number, and the words of the warning line that say why.
  int error;
  const char* why;
};

fs::path recordIn(const fs::path& books) { return books / ".closeout/ACME/replacing"; }

void removeStagedCopies(const fs::path& books) {
  for (const fs::directory_entry& entry : fs::directory_iterator(books)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ACME.KEY.tmp-") || name.starts_with("ACME.AGE.tmp-"))
      fs::remove(entry.path());
  }
}

void cutRecordShort(const fs::path& books) {
  const fs::path record = recordIn(books);
  fs::resize_file(record, fs::file_size(record) / 2);
}

void recordMadeADirectory(const fs::path& books) {
  const fs::path record = recordIn(books);
  fs::remove(record);
  fs::create_directory(record);
}

// Others may write to the set's directory of generations: the run does not
// take its lock there, so it cannot settle anything.
void generationsWritableByTheGroup(const fs::path& books) {
  fs::permissions(books / ".closeout/ACME", fs::perms::group_write, fs::perm_options::add);
}

const Unsettled kCases[] = {
    {"StagedCopiesGone", removeStagedCopies, 72,
     "the set's files are neither what they were nor what was to replace them"},
    {"RecordCutShort", cutRecordShort, 72, "it is not a record of a replacement"},
    {"RecordADirectory", recordMadeADirectory, 72, "Is a directory"},
    {"LockNotTaken", generationsWritableByTheGroup, 72, "cannot be settled without the lock"},
};

void PrintTo(const Unsettled& unsettled, std::ostream* out) { *out << unsettled.name; }

class UnsettledReplacement : public ::testing::TestWithParam<Unsettled> {};

TEST_P(UnsettledReplacement, StopsTheCloseOutBeforeTheBooksAndEveryCommand) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is needed to kill acctset between exchanges";
  const Unsettled& unsettled = GetParam();
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
  testing::CloseOutSite site;
  const std::string set = (site.books() / "ACME").string();
  books.write(site.books(), "ACME");
  ASSERT_EQ(site.run().status, 0);

  // The restore's renames: its record, the KEY file's exchange, the AGE file's.
  const testing::ProcessResult killed =
      testing::runProcess(kStrace,
                          {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                           "inject=renameat2:signal=KILL:when=3", ACCTSET_BINARY, "restore", set},
                          site.work());
  ASSERT_EQ(killed.status, -1) << killed.errors;
  ASSERT_EQ(readBytes(site.keyPath()), books.keyFile());
  ASSERT_EQ(readBytes(site.agePath()), closed.ageFile()) << "not one file of each state";
  ASSERT_TRUE(fs::exists(recordIn(site.books())));
  unsettled.take(site.books());
  const Bytes key = readBytes(site.keyPath());
  const Bytes age = readBytes(site.agePath());
  const fs::path generations = site.books() / ".closeout/ACME";
  std::vector<std::string> before;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(generations))
    before.push_back(entry.path().string());
  std::sort(before.begin(), before.end());

  site.writeHandOffFiles();
  fs::remove(site.work() / "korvan.log");
  testing::ChildSetup setup;
  const fs::path screen = site.work() / "screen.txt";
  testing::writeText(screen, "");
  setup.standardOutput = screen;
  const testing::ProcessResult run = site.run({}, {}, setup);
  EXPECT_EQ(run.status, 1) << run.errors;
  const std::string record = recordIn(site.books()).string();
  EXPECT_NE(run.errors.find("closeout: warning: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(record), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(unsettled.why), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("the close-out ends"), std::string::npos) << run.errors;
  const std::string errorLine = "closeout: error " + std::to_string(unsettled.error);
  EXPECT_NE(run.errors.find(errorLine + " (Disk Media Error) at step 30"), std::string::npos)
      << run.errors;
  EXPECT_NE(testing::readText(screen).find("*** ERROR No.  " + std::to_string(unsettled.error) +
                                           "  AT LINE No.  30  ***"),
            std::string::npos)
      << testing::readText(screen);
  EXPECT_TRUE(site.korvanRecord().empty());
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
  EXPECT_EQ(readBytes(site.keyPath()), key);
  EXPECT_EQ(readBytes(site.agePath()), age);
  std::vector<std::string> after;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(generations))
    after.push_back(entry.path().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "a generation saved or the record settled";

  // acctset will not read the set either, nor replace it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"check", set}, std::vector<std::string>{"restore", set}}) {
    const AcctsetResult refused = runAcctset(arguments);
    EXPECT_NE(refused.status, 0) << arguments.front();
    EXPECT_NE(refused.err.find((site.books() / ".closeout/ACME").string()), std::string::npos)
        << refused.err;
    EXPECT_EQ(readBytes(site.keyPath()), key);
    EXPECT_EQ(readBytes(site.agePath()), age);
  }
}

INSTANTIATE_TEST_SUITE_P(Replacements, UnsettledReplacement, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout
