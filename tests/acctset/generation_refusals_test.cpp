// acctset generations and acctset restore on real files with the real programs,
// where they may not go on: bad input (status 2), a refusal (status 1), a
// standard output that fails, a disk that fills up part way. Each leaves every
// file of the books' directory byte for byte as it was, or, where the restore
// went through, the books as they were before the close-out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "books/account_files.h"
#include "host/host_file_system.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/scoped_tmpfs.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::Bytes;
using testing::listing;
using testing::LockHolder;
using testing::readBytes;

// The fixture's parts are public: the cases' plants work on them.
class GenerationCommands : public ::testing::Test {
 public:
  GenerationCommands() { books.write(site.books(), "ACME"); }

  std::string set() const { return (site.books() / "ACME").string(); }
  fs::path generations() const { return site.books() / ".closeout/ACME"; }
  Bytes key() const { return readBytes(site.keyPath()); }
  Bytes age() const { return readBytes(site.agePath()); }
  bool booksHold(const AccountSetBuilder& expected) const {
    return key() == expected.keyFile() && age() == expected.ageFile();
  }

  void closeOut(const std::map<std::string, std::string>& environment = {}) {
    site.writeHandOffFiles();
    testing::ChildSetup setup;
    setup.standardOutput = site.work() / "screen.txt";
    ASSERT_EQ(site.run(environment, {}, setup).status, 0);
  }

  testing::ProcessResult acctset(const std::vector<std::string>& arguments,
                                 const testing::ChildSetup& setup = {},
                                 const std::map<std::string, std::string>& environment = {}) {
    return testing::runProcess(ACCTSET_BINARY, arguments, site.work(), environment, setup);
  }

  // The numbered generations kept, sorted.
  std::set<int> kept() const {
    std::set<int> numbers;
    if (!fs::is_directory(generations())) return numbers;
    for (const fs::directory_entry& entry : fs::directory_iterator(generations())) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos)
        numbers.insert(std::stoi(name));
    }
    return numbers;
  }

  testing::CloseOutSite site;
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
  std::unique_ptr<LockHolder> holder;
};

// "{set}", "{books}" and "{pid}" (the lock holder's) in place.
std::string filledIn(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
      text.replace(at, name.size(), value);
  }
  return text;
}

struct RefusalCase {
  const char* name;
  // What is done to the books after one close-out, generation 1 kept.
  std::function<void(GenerationCommands&)> plant;
  std::vector<std::string> arguments;
  int status;
  std::string error;   // all of standard error
  std::string output;  // part of standard output, "" for none at all
  std::map<std::string, std::string> environment = {};
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

void cutShort(const fs::path& path) {
  Bytes bytes = readBytes(path);
  bytes.pop_back();
  testing::writeBytes(path, bytes);
}

// The plants that more than one case makes.
void removeTheGenerations(GenerationCommands& f) { fs::remove_all(f.site.books() / ".closeout"); }
void damageTheRecord(GenerationCommands& f) {
  testing::writeText(f.generations() / "1/GENERATION", "closeout generation 1\n");
}
void holdTheLock(GenerationCommands& f) {
  f.holder = std::make_unique<LockHolder>(f.generations() / "lock");
  ASSERT_TRUE(f.holder->held());
}
void loopTheGenerations(GenerationCommands& f) {
  removeTheGenerations(f);
  fs::create_directory_symlink(".closeout", f.site.books() / ".closeout");
}

const std::string kNoneKept = "acctset: no generations are kept of {set}; nothing was restored\n";
const std::string kDamaged =
    "acctset: {books}/.closeout/ACME/1: damaged: a file's length or digest is not the one its "
    "record gives\n";
const std::string kNoRecord =
    "reading {books}/.closeout/ACME/1/GENERATION: it is not a generation's record\n";
const std::string kLocked =
    "acctset: {set}: process {pid} holds the set's lock ({books}/.closeout/ACME/lock); try "
    "again when it has ended\n";
const std::string kLinkLoop =
    "acctset: {books}/.closeout: cannot look up: Too many levels of symbolic links\n";

const RefusalCase kRefusals[] = {
    {"NoGenerationsKept", removeTheGenerations, {"restore", "{set}"}, 1, kNoneKept, ""},
    {"NoGenerationsListed",
     removeTheGenerations,
     {"generations", "{set}"},
     0,
     "",
     "no generations are kept of {set}\n"},
    {"GenerationsTurnedOffListed",
     removeTheGenerations,
     {"generations", "{set}"},
     0,
     "",
     "no generations are kept of {set} (CLOSEOUT_GENERATIONS=0 in this environment)\n",
     {{"CLOSEOUT_GENERATIONS", "0"}}},
    {"NoSuchSetListed",
     [](GenerationCommands& f) {
       removeTheGenerations(f);
       fs::remove(f.site.keyPath());
       fs::remove(f.site.agePath());
     },
     {"generations", "{set}"},
     2,
     "acctset: {set}: no such set: neither {set}.KEY nor {set}.AGE is there\n",
     ""},
    // The KEY file alone gone: the set is there, with no generations.
    {"KeyFileGoneListed",
     [](GenerationCommands& f) {
       removeTheGenerations(f);
       fs::remove(f.site.keyPath());
     },
     {"generations", "{set}"},
     0,
     "",
     "no generations are kept of {set}\n"},
    {"GenerationsTurnedOff",
     [](GenerationCommands& f) {
       removeTheGenerations(f);
       f.books.write(f.site.books(), "ACME");
       f.closeOut({{"CLOSEOUT_GENERATIONS", "0"}});
     },
     {"restore", "{set}"},
     1,
     kNoneKept,
     ""},
    {"GenerationNotKept",
     nullptr,
     {"restore", "{set}", "7"},
     2,
     "acctset: {set}: no generation 7 is kept of this set\n",
     ""},
    {"GenerationNoNumber",
     nullptr,
     {"restore", "{set}", "seven"},
     2,
     "acctset: N: seven is not a number from 1 to 999999999\nacctset: Try 'acctset help "
     "restore'.\n",
     ""},
    {"GenerationZero",
     nullptr,
     {"restore", "{set}", "0"},
     2,
     "acctset: N: 0 is not a number from 1 to 999999999\nacctset: Try 'acctset help "
     "restore'.\n",
     ""},
    {"RecordDamaged",
     damageTheRecord,
     {"restore", "--force", "{set}"},
     2,
     "acctset: " + kNoRecord,
     ""},
    {"RecordDamagedListed",
     damageTheRecord,
     {"generations", "{set}"},
     0,
     "",
     "1  damaged: " + kNoRecord},
    {"FileCutShort",
     [](GenerationCommands& f) { cutShort(f.generations() / "1/ACME.AGE"); },
     {"restore", "--force", "{set}"},
     2,
     kDamaged,
     ""},
    {"FileMissing",
     [](GenerationCommands& f) { fs::remove(f.generations() / "1/ACME.KEY"); },
     {"restore", "--force", "{set}"},
     2,
     kDamaged,
     ""},
    {"LockedByAnotherProcess", holdTheLock, {"restore", "{set}"}, 1, kLocked, ""},
    {"LockedByAnotherProcessForced",
     holdTheLock,
     {"restore", "--force", "{set}", "1"},
     1,
     kLocked,
     ""},
    {"GenerationsInALinkLoop", loopTheGenerations, {"restore", "{set}"}, 2, kLinkLoop, ""},
    {"GenerationsInALinkLoopListed",
     loopTheGenerations,
     {"generations", "{set}"},
     2,
     kLinkLoop,
     ""},
    // Generation 2 was saved by restoring 1, which a later close-out pruned: the
    // books differ from what the restore left, and there is nothing to show how.
    {"RestoredGenerationPruned",
     [](GenerationCommands& f) {
       ASSERT_EQ(testing::runAcctset({"restore", (f.site.books() / "ACME").string()}).status, 0);
       f.closeOut({{"CLOSEOUT_GENERATIONS", "2"}});
     },
     {"restore", "{set}", "2"},
     1,
     "acctset: {set}: the books changed since generation 2 was left, and generation 1, which it "
     "put back, is no longer kept to show how; restoring would undo those changes (--force "
     "restores anyway)\n",
     ""},
};

class Refusals : public GenerationCommands, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndWithTheirStatusAndMessageAndWriteNothing) {
  const RefusalCase& c = GetParam();
  closeOut();
  if (c.plant) c.plant(*this);
  const std::map<std::string, std::string> values = {
      {"{set}", set()},
      {"{books}", site.books().string()},
      {"{pid}", holder ? std::to_string(holder->pid()) : std::string("?")}};
  const std::map<std::string, std::string> before = listing(site.books());
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(filledIn(argument, values));

  const testing::ProcessResult result = acctset(arguments, {}, c.environment);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.errors, filledIn(c.error, values));
  if (c.output.empty()) {
    EXPECT_EQ(result.output, "");
  } else {
    EXPECT_NE(result.output.find(filledIn(c.output, values)), std::string::npos) << result.output;
  }
  EXPECT_EQ(listing(site.books()), before);
}

INSTANTIATE_TEST_SUITE_P(GenerationCommands, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) {
                           return std::string(param.param.name);
                         });

// A standard output that fails (a full device) or is closed: the listing is a
// failure with a message; a restore writes nothing there when it goes through,
// and a refusal whose changes cannot be shown says so after the refusal and ends
// as a failure, as diff does. No file of the books' directory ever takes what was
// meant for standard output.
TEST_F(GenerationCommands, AFailingOrClosedStandardOutputIsAFailureWhereSomethingIsWrittenThere) {
  testing::ChildSetup full;
  full.standardOutput = "/dev/full";
  testing::ChildSetup closedOutput;
  closedOutput.closedDescriptors = {1};
  struct Case {
    const char* name;
    const testing::ChildSetup& setup;
    std::string listingError;
  } cases[] = {
      {"full", full, "acctset: standard output: cannot write: No space left on device\n"},
      {"closed", closedOutput, "acctset: standard output: cannot write: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(site.books() / ".closeout");
    books.write(site.books(), "ACME");
    closeOut();
    const std::map<std::string, std::string> closedOut = listing(site.books());
    const testing::ProcessResult listed = acctset({"generations", set()}, c.setup);
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.errors, c.listingError);
    EXPECT_EQ(listing(site.books()), closedOut);

    // A posting since the close-out: refused, nothing written.
    AccountSetBuilder posted = closed;
    posted.setAmountSlot(4, 2, testing::amount("123.45"));
    posted.write(site.books(), "ACME");
    const std::map<std::string, std::string> before = listing(site.books());
    const testing::ProcessResult refused = acctset({"restore", set()}, c.setup);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errors.find("the books hold changes made since generation 1"),
              std::string::npos)
        << refused.errors;
    EXPECT_TRUE(refused.errors.ends_with(c.listingError)) << refused.errors;
    EXPECT_EQ(listing(site.books()), before);

    // Restored, but the line that says so cannot be written: a failure.
    const testing::ProcessResult forced = acctset({"restore", "--force", set()}, c.setup);
    EXPECT_EQ(forced.status, 2) << forced.errors;
    EXPECT_EQ(forced.errors, c.listingError);
    EXPECT_TRUE(booksHold(books));
    // The lock file holds only the line naming the restore as its last holder.
    EXPECT_TRUE(testing::readText(generations() / "lock").starts_with("acctset restore "))
        << testing::readText(generations() / "lock");
    EXPECT_EQ(readBytes(generations() / "2/ACME.AGE"), posted.ageFile());
  }
}

// How many generations a restore keeps: CLOSEOUT_GENERATIONS as the close-out
// takes it, never pruning the generation restored nor the one it saves.
TEST_F(GenerationCommands, ARestoreKeepsWhatTheSettingSaysButNeverTheGenerationsItUses) {
  closeOut();
  closeOut();  // nothing due: no second generation
  ASSERT_EQ(kept(), (std::set<int>{1}));
  struct Step {
    const char* setting;
    std::vector<std::string> arguments;
    std::set<int> kept;
    bool restored;  // the books before the close-out, else the closed-out books
  } steps[] = {
      {"1", {"restore", set()}, {1, 2}, true},
      {"0", {"restore", set(), "2"}, {1, 2, 3}, false},
      {"1", {"restore", set(), "3"}, {3, 4}, true},
      {"", {"restore", set(), "4"}, {3, 4, 5}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("CLOSEOUT_GENERATIONS=") + step.setting);
    const testing::ProcessResult result =
        acctset(step.arguments, {}, {{"CLOSEOUT_GENERATIONS", step.setting}});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(kept(), step.kept);
    EXPECT_TRUE(booksHold(step.restored ? books : closed));
  }
}

// Books whose current period cannot be read (it overflows): a forced restore
// saves them byte for byte first, under a record that reads back.
TEST_F(GenerationCommands, BooksWhosePeriodOverflowsAreSavedAndRestored) {
  closeOut();
  AccountSetBuilder overflowing = closed;
  overflowing.setAgeHeaderField(kCurrentPeriodField, "99999");
  overflowing.write(site.books(), "ACME");
  const testing::ProcessResult refused = acctset({"restore", set()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("AGE record 1, current period"), std::string::npos)
      << refused.output;

  const testing::ProcessResult forced = acctset({"restore", "--force", set()});
  ASSERT_EQ(forced.status, 0) << forced.errors;
  EXPECT_TRUE(booksHold(books));
  EXPECT_EQ(readBytes(generations() / "2/ACME.AGE"), overflowing.ageFile());
  EXPECT_EQ(readBytes(generations() / "2/ACME.KEY"), overflowing.keyFile());
  const testing::ProcessResult listed = acctset({"generations", set()});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output.rfind("2  ", 0), 0u) << listed.output;
  EXPECT_NE(listed.output.find("  restore of 1  "), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("damaged"), std::string::npos) << listed.output;

  // Restoring that generation gives the overflowing books back.
  ASSERT_EQ(acctset({"restore", set(), "2"}).status, 0);
  EXPECT_TRUE(booksHold(overflowing));
}

// A set named from its own directory, as an operator in it names it: the
// listing and the restore find the same generations, and the copies are made
// beside the books there, none left.
TEST_F(GenerationCommands, ASetNamedFromItsOwnDirectoryIsRestored) {
  closeOut();
  const testing::ProcessResult listed =
      testing::runProcess(ACCTSET_BINARY, {"generations", "ACME"}, site.books());
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("committed  the books hold what it left"), std::string::npos)
      << listed.output;
  const testing::ProcessResult restored =
      testing::runProcess(ACCTSET_BINARY, {"restore", "ACME"}, site.books());
  EXPECT_EQ(restored.status, 0) << restored.errors;
  EXPECT_TRUE(booksHold(books));
  EXPECT_EQ(testing::filesIn(site.books()),
            (std::vector<std::string>{".closeout", "ACME.AGE", "ACME.KEY"}));
}

// Root replacing the suite user's books while the suite user's close-out holds
// the set's lock: .closeout and everything in it belong to that user, yet
// neither restore --force nor make --force goes on unlocked; each is refused and
// replaces nothing.
TEST_F(GenerationCommands, ReplacingAnotherUsersBooksUnderTheirLockIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting on another user's books needs root";
  constexpr uid_t kSuiteUser = 1000;
  constexpr gid_t kSuiteGroup = 1000;
  closeOut();
  testing::writeText(site.work() / "desc.json", testing::runAcctset({"export", set()}).out);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(site.books())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kSuiteUser, kSuiteGroup), 0) << entry.path();
  }
  holder = std::make_unique<LockHolder>(generations() / "lock");
  ASSERT_TRUE(holder->held());
  const std::map<std::string, std::string> before = listing(site.books());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"restore", "--force", set(), "1"},
        std::vector<std::string>{"make", "--force", (site.work() / "desc.json").string(), set()}}) {
    SCOPED_TRACE(arguments.front());
    const testing::ProcessResult result = acctset(arguments);
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(result.errors.find("lock"), std::string::npos) << result.errors;
    EXPECT_EQ(listing(site.books()), before);
  }
}

// Root restoring the suite user's books, the KEY file a link to a file in
// another directory: the link stays a link to the same name, the file it leads
// to is the one replaced, and both books keep their owner, group and mode.
TEST_F(GenerationCommands, ARestoreKeepsTheBooksOwnerModeAndLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting on another user's books needs root";
  constexpr uid_t kSuiteUser = 1000;
  constexpr gid_t kSuiteGroup = 1000;
  const fs::path store = site.books() / "store";
  fs::create_directory(store);
  fs::rename(site.keyPath(), store / "ACME.KEY");
  fs::create_symlink("store/ACME.KEY", site.keyPath());
  for (const fs::path& file : {store / "ACME.KEY", site.agePath()}) {
    ASSERT_EQ(::chown(file.c_str(), kSuiteUser, kSuiteGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  }
  closeOut();
  ASSERT_TRUE(booksHold(closed));

  const testing::ProcessResult restored = acctset({"restore", set()});
  ASSERT_EQ(restored.status, 0) << restored.errors;
  EXPECT_TRUE(booksHold(books));
  ASSERT_TRUE(fs::is_symlink(site.keyPath()));
  EXPECT_EQ(fs::read_symlink(site.keyPath()), fs::path("store/ACME.KEY"));
  for (const fs::path& file : {store / "ACME.KEY", site.agePath()}) {
    SCOPED_TRACE(file.string());
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, kSuiteUser);
    EXPECT_EQ(status.st_gid, kSuiteGroup);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
  }
  // Nothing is left beside either file.
  EXPECT_EQ(testing::filesIn(store), std::vector<std::string>{"ACME.KEY"});
}

// A restore says what it did in one line; a second bare restore does not
// silently put the close-out back but names both choices.
TEST_F(GenerationCommands, ARestoreSaysWhatItDidAndASecondBareOneRefusesToRedo) {
  closeOut();
  const testing::ProcessResult first = acctset({"restore", set()});
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.errors, "");
  // The close-out's generation holds the books before it: period 1, due.
  const std::string saved = first.output.substr(0, first.output.find("; "));
  EXPECT_EQ(first.output.rfind("restored " + set() + " to generation 1 (saved ", 0), 0u)
      << first.output;
  EXPECT_NE(saved.find(", period "), std::string::npos) << first.output;
  EXPECT_NE(saved.find(", close-out due)"), std::string::npos) << first.output;
  EXPECT_TRUE(first.output.ends_with("; the books it replaced are generation 2\n")) << first.output;
  EXPECT_TRUE(booksHold(books));

  const std::map<std::string, std::string> before = listing(site.books());
  const testing::ProcessResult second = acctset({"restore", set()});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors, "acctset: " + set() +
                               ": generation 2 holds what the last restore replaced; 'acctset "
                               "restore " +
                               set() +
                               " 2' puts that back; the close-out before it is generation 1 "
                               "(name the generation to restore)\n");
  EXPECT_EQ(listing(site.books()), before);

  const testing::ProcessResult named = acctset({"restore", set(), "2"});
  EXPECT_EQ(named.status, 0) << named.errors;
  EXPECT_TRUE(booksHold(closed));
}

// make --force where no lock can be had at all (.closeout is a file): refused,
// nothing replaced; the file in the way stays as it was.
TEST_F(GenerationCommands, AForcedMakeWithoutALockToBeHadIsRefused) {
  testing::writeText(site.books() / ".closeout", "mine");
  testing::writeText(site.work() / "desc.json", testing::runAcctset({"export", set()}).out);
  closed.write(site.books(), "ACME");
  const testing::ProcessResult made =
      acctset({"make", "--force", (site.work() / "desc.json").string(), set()});
  EXPECT_EQ(made.status, 1) << made.errors;
  EXPECT_EQ(made.errors, "acctset: " + set() +
                             ": cannot take the set's lock: keeping generations in " +
                             (site.books() / ".closeout").string() +
                             ": it is not a directory; nothing was changed\n");
  EXPECT_TRUE(booksHold(closed));
  EXPECT_EQ(testing::readText(site.books() / ".closeout"), "mine");
}

TEST_F(GenerationCommands, GenerationsAnyoneMayChangeAreRefusedByEveryCommandThatReplaces) {
  closeOut();
  testing::writeText(site.work() / "desc.json", testing::runAcctset({"export", set()}).out);
  ASSERT_EQ(::chmod((site.books() / ".closeout").c_str(), 0777), 0);
  const std::map<std::string, std::string> before = testing::listing(site.books());
  const std::vector<std::vector<std::string>> commands = {
      {"restore", "--force", set()},
      {"make", "--force", (site.work() / "desc.json").string(), set()},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const testing::ProcessResult refused = acctset(command);
    EXPECT_EQ(refused.status, 1) << refused.errors;
    EXPECT_EQ(refused.errors, "acctset: " + set() +
                                  ": cannot take the set's lock: keeping generations in " +
                                  (site.books() / ".closeout").string() +
                                  ": users other than its owner may write to it; nothing was "
                                  "changed\n");
    EXPECT_EQ(testing::listing(site.books()), before);
  }
}

// The books on a tmpfs with room for fewer and fewer blocks (then inodes) than a
// restore needs: the generation of the books it saves first, then the copies of
// the generation beside the books. Whichever write the disk refuses, the restore
// ends with status 2 and the disk's failure named, the books and everything else
// byte for byte as they were; with room enough it restores.
TEST_F(GenerationCommands, ADiskThatFillsUpPartWayLeavesTheBooksAsTheyWere) {
  closeOut();
  const testing::TempDir saved;
  fs::copy(site.books(), saved / "books", fs::copy_options::recursive);
  testing::ScopedTmpfs tmpfs(site.books(), "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";

  struct Limit {
    const char* option;  // size= in KiB, or nr_inodes=
    bool blocks;
  };
  for (const Limit limit : {Limit{"size=", true}, Limit{"nr_inodes=", false}}) {
    std::set<std::string> failures;
    bool restored = false;
    for (unsigned long extra = 0; !restored && extra < 64; ++extra) {
      SCOPED_TRACE(std::string(limit.option) + " in use + " + std::to_string(extra));
      ASSERT_TRUE(tmpfs.remount("remount,size=1m,nr_inodes=1000"));
      for (const fs::directory_entry& entry : fs::directory_iterator(site.books()))
        fs::remove_all(entry.path());
      fs::copy(saved / "books", site.books(), fs::copy_options::recursive);
      struct statvfs disk {};
      ASSERT_EQ(::statvfs(site.books().c_str(), &disk), 0);
      const unsigned long inUse = limit.blocks
                                      ? (disk.f_blocks - disk.f_bfree) * disk.f_frsize / 1024
                                      : disk.f_files - disk.f_ffree;
      const unsigned long step = limit.blocks ? disk.f_frsize / 1024 : 1;
      ASSERT_TRUE(tmpfs.remount("remount," + std::string(limit.option) +
                                std::to_string(inUse + extra * step) + (limit.blocks ? "k" : "")));
      const std::map<std::string, std::string> before = listing(site.books());

      const testing::ProcessResult result = acctset({"restore", set()});
      if (result.status == 0) {
        restored = true;
        EXPECT_TRUE(booksHold(books));
        EXPECT_EQ(kept(), (std::set<int>{1, 2}));
        break;
      }
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.errors.find("No space left on device"), std::string::npos) << result.errors;
      EXPECT_TRUE(booksHold(closed));
      // Everything as it was: a failed restore leaves no generation of its own.
      EXPECT_EQ(listing(site.books()), before);
      failures.insert(result.errors.find("saving generation 2") == std::string::npos
                          ? "copying beside the books"
                          : "saving the books first");
    }
    EXPECT_TRUE(restored);
    EXPECT_EQ(failures,
              (std::set<std::string>{"copying beside the books", "saving the books first"}));
  }
}

}  // namespace
}  // namespace closeout
