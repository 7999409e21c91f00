// acctset restore and make --force killed with SIGKILL by strace on entering
// each of their system calls, every call of every name they make, each kill
// followed by a close-out and acctset check (every other one by acctset check
// first, so that both programs settle what a kill left): never a KEY file of
// one state and an AGE file of the other to either program, the books exactly
// the old or the new ones, and a restore afterwards giving back the books from
// before the first close-out.
//
// One case per command and call name, so that ctest spreads the sweep over its
// jobs. What a kill leaves is the books' directory as the calls made so far
// left it, so a kill whose directory is, file for file, one already followed
// through in the case (before the command's first change, or after a flush,
// a read or a stat that changed nothing) is checked by that sameness alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/close_out_site.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

#ifdef ACCTSET_BINARY

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::readBytes;

constexpr const char* kStrace = "/usr/bin/strace";

// Every system call the two commands make on this host, the loader's and the C
// library's start included (TheSweepTakesEveryCallTheCommandsMake keeps this
// whole).
constexpr const char* kCalls[] = {"access",
                                  "arch_prctl",
                                  "brk",
                                  "chmod",
                                  "close",
                                  "execve",
                                  "exit_group",
                                  "fcntl",
                                  "fdatasync",
                                  "fsync",
                                  "ftruncate",
                                  "futex",
                                  "getdents64",
                                  "geteuid",
                                  "getpid",
                                  "getrandom",
                                  "ioctl",
                                  "lchown",
                                  "lseek",
                                  "mkdir",
                                  "mmap",
                                  "mprotect",
                                  "munmap",
                                  "newfstatat",
                                  "openat",
                                  "pread64",
                                  "prlimit64",
                                  "pwrite64",
                                  "read",
                                  "rename",
                                  "renameat2",
                                  "rseq",
                                  "rt_sigaction",
                                  "sendfile",
                                  "set_robust_list",
                                  "set_tid_address",
                                  "sync_file_range",
                                  "unlink",
                                  "write"};

enum class Command { Restore, MakeForce };

struct SweepCase {
  Command command;
  const char* call;
};

void PrintTo(const SweepCase& sweep, std::ostream* out) {
  *out << (sweep.command == Command::Restore ? "restore" : "make --force") << " at " << sweep.call;
}

std::string commandName(Command command) {
  return command == Command::Restore ? "Restore" : "MakeForce";
}

// The books' directory as a reader sees it: every path under it with its kind,
// mode, link count and bytes. The lock's bytes (who took it last) and the
// random part of the replacement's temporary names (in paths and in the
// record) are left out: no later command's work depends on them.
using Tree = std::map<std::string, std::string>;

std::string withoutFreshNames(std::string text) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kRandom = 12;
  for (std::size_t at = text.find(kMark); at != std::string::npos;
       at = text.find(kMark, at + kMark.size())) {
    const std::size_t from = at + kMark.size();
    for (std::size_t i = from; i < std::min(text.size(), from + kRandom); ++i) text[i] = '?';
  }
  return text;
}

Tree treeOf(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::ostringstream facts;
    facts << static_cast<int>(status.type()) << ' ' << std::oct
          << static_cast<unsigned>(status.permissions()) << std::dec;
    if (status.type() == fs::file_type::regular) {
      facts << ' ' << fs::hard_link_count(entry.path());
      if (entry.path().filename() != "lock") {
        const testing::Bytes bytes = readBytes(entry.path());
        facts << '\n' << withoutFreshNames(std::string(bytes.begin(), bytes.end()));
      }
    } else if (status.type() == fs::file_type::symlink) {
      facts << ' ' << fs::read_symlink(entry.path()).string();
    }
    tree.emplace(withoutFreshNames(fs::relative(entry.path(), root).string()), facts.str());
  }
  return tree;
}

std::string shown(const Tree& tree) {
  std::string names;
  for (const auto& [path, facts] : tree) names += path + "\n";
  return names;
}

// Who reads the books first after a kill, and so settles what it left.
enum class FirstReader { CloseOut, Check };

// The site of one case: the books closed out once, generation 1 holding them as
// they were, and their description for make --force; put back before each kill.
class ReplacementSweepSite {
 public:
  ReplacementSweepSite() {
    books_.write(site_.books(), "ACME");
    const testing::ProcessResult exported =
        testing::runProcess(ACCTSET_BINARY, {"export", set()}, site_.work());
    EXPECT_EQ(exported.status, 0) << exported.errors;
    std::ofstream(description(), std::ios::binary) << exported.output;
    const testing::ProcessResult closedOut = site_.run();
    EXPECT_EQ(closedOut.status, 0) << closedOut.errors;
    EXPECT_TRUE(holds(closed_));
    fs::copy(site_.books(), start(), fs::copy_options::recursive);
  }

  void putBack() {
    fs::remove_all(site_.books());
    fs::copy(start(), site_.books(), fs::copy_options::recursive);
    site_.writeHandOffFiles();
  }

  std::vector<std::string> arguments(Command command) const {
    if (command == Command::Restore) return {"restore", set()};
    return {"make", "--force", description().string(), set()};
  }

  bool holds(const AccountSetBuilder& expected) const {
    return readBytes(site_.keyPath()) == expected.keyFile() &&
           readBytes(site_.agePath()) == expected.ageFile();
  }

  // After a kill: a close-out, acctset check and a restore, as an operator
  // would go on, each finding the books whole; `first` reads them before.
  void followThrough(const std::string& killedErrors, FirstReader first) {
    if (first == FirstReader::Check) {
      // acctset settles the replacement before it reads the set.
      const testing::ProcessResult checked =
          testing::runProcess(ACCTSET_BINARY, {"check", set()}, site_.work());
      EXPECT_EQ(checked.status, 0) << checked.errors << killedErrors;
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_TRUE(holds(books_) || holds(closed_)) << checked.errors << killedErrors;
    }
    if (!fs::exists(site_.work() / "FILENAME")) site_.writeHandOffFiles();
    fs::remove(site_.work() / "korvan.log");
    const testing::ProcessResult again = site_.run();
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(site_.korvanRecord().empty()) << again.errors;
    EXPECT_TRUE(holds(closed_)) << again.errors << killedErrors;
    EXPECT_FALSE(fs::exists(record()));
    const testing::ProcessResult checked =
        testing::runProcess(ACCTSET_BINARY, {"check", set()}, site_.work());
    EXPECT_EQ(checked.status, 0) << checked.errors;
    const testing::ProcessResult restored =
        testing::runProcess(ACCTSET_BINARY, {"restore", set()}, site_.work());
    EXPECT_EQ(restored.status, 0) << restored.errors;
    EXPECT_TRUE(holds(books_)) << restored.errors;
    // Beside the books nothing but the set, its generations and, from a kill
    // before the replacement was on record, the copies it had staged.
    for (const fs::directory_entry& entry : fs::directory_iterator(site_.books())) {
      const std::string name = entry.path().filename().string();
      if (name == ".closeout" || name == "ACME.KEY" || name == "ACME.AGE") continue;
      EXPECT_TRUE(name.starts_with("ACME.KEY.tmp-") || name.starts_with("ACME.AGE.tmp-")) << name;
      ++staged_;
    }
  }

  // Staged copies that kills before the record left beside the books.
  int staged() const { return staged_; }

  const testing::CloseOutSite& site() const { return site_; }
  const AccountSetBuilder& books() const { return books_; }
  const AccountSetBuilder& closed() const { return closed_; }
  fs::path record() const { return site_.books() / ".closeout/ACME/replacing"; }

 private:
  std::string set() const { return (site_.books() / "ACME").string(); }
  fs::path description() const { return site_.work() / "books.json"; }
  fs::path start() const { return site_.work() / "start"; }

  testing::CloseOutSite site_;
  AccountSetBuilder books_ = testing::sweepBooks();
  AccountSetBuilder closed_ = testing::sweepBooksClosedOut();
  int staged_ = 0;
};

class ReplacementKillSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ReplacementKillSweep, AKillAtAnyCallIsSettledByTheNextCloseOut) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is needed to kill acctset at a counter";
  const SweepCase sweep = GetParam();
  ReplacementSweepSite site;
  const Tree start = [&] {
    site.putBack();
    return treeOf(site.site().books());
  }();

  std::set<Tree> followed;
  int killed = 0;
  int alike = 0;
  int untouched = 0;  // killed before the command changed anything
  for (int n = 1;; ++n) {
    SCOPED_TRACE(commandName(sweep.command) + " killed on entering " + sweep.call + " number " +
                 std::to_string(n));
    ASSERT_LT(n, 1000) << "the command never got through";
    site.putBack();
    std::vector<std::string> arguments = {
        "-f",
        "-qq",
        "-o",
        "/dev/null",
        "-e",
        std::string("trace=") + sweep.call,
        "-e",
        std::string("inject=") + sweep.call + ":signal=KILL:when=" + std::to_string(n),
        ACCTSET_BINARY};
    const std::vector<std::string> command = site.arguments(sweep.command);
    arguments.insert(arguments.end(), command.begin(), command.end());
    const testing::ProcessResult result =
        testing::runProcess(kStrace, arguments, site.site().work());
    ASSERT_FALSE(result.timedOut);
    // strace ends as its tracee did: killed, or with the tracee's exit status.
    const bool through = result.status != -1;
    if (through) {
      EXPECT_EQ(result.status, 0) << result.errors;
      EXPECT_FALSE(fs::exists(site.record()));
      EXPECT_TRUE(site.holds(site.books()));
      site.followThrough(result.errors, FirstReader::CloseOut);
      break;
    }
    ++killed;
    const Tree left = treeOf(site.site().books());
    if (left == start) ++untouched;
    // Unsettled, the books are one pair or the other unless the replacement
    // is on record for the next one to finish.
    if (!fs::exists(site.record())) {
      EXPECT_TRUE(site.holds(site.books()) || site.holds(site.closed()))
          << "a mixed pair with no record";
    }
    if (followed.count(left) != 0) {
      ++alike;
      continue;
    }
    followed.insert(left);
    // Every other directory is first read by acctset check, the rest by the
    // close-out.
    site.followThrough(result.errors + "\nleft:\n" + shown(left),
                       followed.size() % 2 == 0 ? FirstReader::Check : FirstReader::CloseOut);
  }
  std::printf(
      "%s at %s: %d kills (%d before any change), %d followed through, %d staged copies "
      "left\n",
      commandName(sweep.command).c_str(), sweep.call, killed, untouched, killed - alike,
      site.staged());
}

std::vector<SweepCase> sweepCases() {
  std::vector<SweepCase> cases;
  for (Command command : {Command::Restore, Command::MakeForce}) {
    for (const char* call : kCalls) cases.push_back({command, call});
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& tested) {
  return commandName(tested.param.command) + "_" + tested.param.call;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, ReplacementKillSweep, ::testing::ValuesIn(sweepCases()),
                         caseName);

// The names of the calls in a trace written by strace -f -o: each line the
// process id, blanks, then the call and its arguments.
std::set<std::string> callsIn(const fs::path& trace) {
  std::set<std::string> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ', line.find_first_not_of("0123456789"));
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    const std::size_t open = rest.find('(');
    if (rest.starts_with("<...") || rest.starts_with("+++") || rest.starts_with("---") ||
        open == std::string::npos || open == 0)
      continue;
    calls.insert(rest.substr(0, open));
  }
  return calls;
}

TEST(ReplacementKillSweepCalls, TheSweepTakesEveryCallTheCommandsMake) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is needed to list the calls";
  ReplacementSweepSite site;
  const std::set<std::string> swept(std::begin(kCalls), std::end(kCalls));
  for (Command command : {Command::Restore, Command::MakeForce}) {
    SCOPED_TRACE(commandName(command));
    site.putBack();
    const fs::path trace = site.site().work() / "calls.trace";
    std::vector<std::string> arguments = {"-f", "-qq", "-o", trace.string(), ACCTSET_BINARY};
    const std::vector<std::string> rest = site.arguments(command);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    const testing::ProcessResult result =
        testing::runProcess(kStrace, arguments, site.site().work());
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::set<std::string> made = callsIn(trace);
    EXPECT_TRUE(made.count("renameat2") != 0 || made.count("rename") != 0);
    for (const std::string& call : made) {
      EXPECT_EQ(swept.count(call), 1u) << call << " is made but not swept";
    }
  }
}

#endif

}  // namespace
}  // namespace closeout
