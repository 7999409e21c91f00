// acctset status over a bureau's directory, with the real programs on real
// files: two sound sets (one closed out by a real close-out, so that it keeps a
// generation), a due one, one with an error check finds, a lone KEY file, a
// directory named like a KEY file and a file of notes. Its lines, its JSON and
// its pages are held against figures worked out here from the amounts the
// sets are made of; its exit status against what the sets hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "support/case_names.h"
#include "support/close_out_site.h"
#include "support/terminal_process.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPeriods = 4;
constexpr int kGroups = 3;

// An account's amounts in cents, by amount group and period; every one a
// multiple of 25 cents, which the books' binary numbers hold exactly.
using Cents = std::array<std::array<long, kPeriods>, kGroups>;

struct Account {
  Cents cents{};
  // An amount within +-0.01 in one slot (group 1, period 1), which the
  // roll-up counts as zero and check warns of.
  bool noise = false;
};

struct SetCase {
  const char* base;
  int period;  // as made
  char flag;
  std::vector<Account> accounts;
  bool closedOut;  // by a real close-out once made
  // What check finds, by the kinds its rules name: an amount within +-0.01 a
  // warning, a close-out flag neither U nor I an error.
  std::size_t errors;
  std::size_t warnings;

  int periodNow() const { return closedOut ? period % kPeriods + 1 : period; }
  bool dueNow() const { return !closedOut && flag == 'U'; }
  // The balance: every amount of every period, the noise counted as zero and
  // the amounts a close-out cleared (its new current period's) gone.
  long balanceCents() const {
    long sum = 0;
    for (const Account& account : accounts) {
      for (int g = 0; g < kGroups; ++g) {
        for (int p = 0; p < kPeriods; ++p) {
          if (closedOut && p + 1 == periodNow()) continue;
          if (account.noise && g == 0 && p == 0) continue;
          sum += account.cents[static_cast<std::size_t>(g)][static_cast<std::size_t>(p)];
        }
      }
    }
    return sum;
  }
};

const std::vector<SetCase>& bureau() {
  static const std::vector<SetCase> kSets = {
      {"ALPHA",
       2,
       'U',
       {{{{{125050, 31025, 84500, 12000}, {8825, 750, 1200, 0}, {100000, 1975, 0, -4025}}}},
        {{{{0, 2500, 0, 0}, {0, 0, 7500, 0}, {0, 0, 0, 100}}}}},
       true,
       0,
       0},
      {"BRAVO",
       3,
       'I',
       {{{{{5000, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, true},
        {{{{0, 0, 250, 0}, {0, -175, 0, 0}, {0, 0, 0, 1234500}}}},
        {{{{-2500, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}}},
       false,
       0,
       1},
      {"DUE", 4, 'U', {{{{{0, 0, 0, 99975}, {0, 0, 0, 25}, {0, 0, 0, 0}}}}}, false, 0, 0},
      {"ERRS", 1, 'X', {{{{{10000, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}}}, false, 1, 0},
  };
  return kSets;
}

// "-1234.50" of -123450 cents, or "-1,234.50" with the thousands grouped.
std::string amountText(long cents, bool grouped) {
  const long whole = std::labs(cents) / 100;
  std::string digits = std::to_string(whole);
  if (grouped) {
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<std::size_t>(at), ",");
    }
  }
  const long part = std::labs(cents) % 100;
  return (cents < 0 ? "-" : "") + digits + "." + (part < 10 ? "0" : "") + std::to_string(part);
}

// The cents of an exact decimal text, when it has no more than two decimals
// that are not zero.
std::optional<long> centsOf(const std::string& text) {
  static const std::regex kExact(R"((-?)(\d+)(?:\.(\d*))?)");
  std::smatch match;
  if (!std::regex_match(text, match, kExact)) return std::nullopt;
  std::string decimals = match[3].str();
  while (decimals.size() > 2 && decimals.back() == '0') decimals.pop_back();
  if (decimals.size() > 2) return std::nullopt;
  decimals.resize(2, '0');
  const long cents = std::stol(match[2].str()) * 100 + std::stol(decimals);
  return match[1].str().empty() ? cents : -cents;
}

std::string description(const SetCase& set) {
  const std::size_t records = set.accounts.size() + 1;
  const std::size_t buckets = set.accounts.size() + 2;
  nlohmann::json accounts = nlohmann::json::array();
  const nlohmann::json zeros = {"0", "0", "0", "0"};
  nlohmann::json amounts = nlohmann::json::array();
  amounts.push_back({{"record", 2}, {"amounts", {zeros, zeros, zeros}}});
  for (std::size_t i = 0; i < set.accounts.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    accounts.push_back({{"record", i + 2},
                        {"key text", "K" + number},
                        {"period total", "0"},
                        {"account text", "Account " + number},
                        {"bucket record number", i + 3}});
    nlohmann::json groups = nlohmann::json::array();
    for (std::size_t g = 0; g < kGroups; ++g) {
      nlohmann::json periods = nlohmann::json::array();
      for (std::size_t p = 0; p < kPeriods; ++p) {
        const bool noise = set.accounts[i].noise && g == 0 && p == 0;
        periods.push_back(noise ? std::string("0.004")
                                : amountText(set.accounts[i].cents[g][p], false));
      }
      groups.push_back(periods);
    }
    amounts.push_back({{"record", i + 3}, {"amounts", groups}});
  }
  const nlohmann::json description = {
      {"key",
       {{"header",
         {{"header number", " " + std::to_string(records)}, {"index record count", records}}},
        {"accounts", accounts}}},
      {"age",
       {{"header",
         {{"bucket record count", " " + std::to_string(buckets)},
          {"current period", " " + std::to_string(set.period)},
          {"close-out flag", std::string(1, set.flag)}}},
        {"buckets", amounts}}}};
  return description.dump();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The bureau's directory, books/ of a close-out's working directory.
class Bureau {
 public:
  explicit Bureau(bool withErrors = true) {
    const std::string directory = books().string();
    for (const SetCase& set : bureau()) {
      if (!withErrors && set.errors != 0) continue;
      writeText(site_.work() / "set.json", description(set));
      const AcctsetResult made =
          runAcctset({"make", (site_.work() / "set.json").string(), directory + "/" + set.base});
      EXPECT_EQ(made.status, 0) << set.base << ": " << made.err;
      if (set.closedOut) {
        site_.writeHandOffFiles(set.base);
        EXPECT_EQ(site_.run().status, 0) << set.base;
      }
    }
    // A lone KEY file, a directory named as a KEY file is, and notes.
    fs::copy_file(books() / "DUE.KEY", books() / "LONE.KEY");
    fs::create_directory(books() / "OLD.KEY");
    writeText(books() / "notes.txt", "not a set\n");
  }

  fs::path books() const { return site_.books(); }
  std::string set(const std::string& base) const { return (books() / base).string(); }

 private:
  CloseOutSite site_;
};

// The text's lines: the column names, a line a set sorted by name, the counts.
TEST(Status, ListsEverySetOfTheDirectoryALineEach) {
  const Bureau dir;
  const AcctsetResult result = runAcctset({"status", dir.books().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), bureau().size() + 3) << result.out;
  EXPECT_TRUE(lines.front().starts_with("set ")) << lines.front();
  const std::size_t periodEnds = lines.front().find("period") + std::string("period").size();

  static const std::regex kRead(R"((\S+) +(\d) +(due|not due) +(\d+) +(\S+) +(\d+) +(\d+) +(.*))");
  std::size_t line = 1;
  for (const SetCase& set : bureau()) {
    SCOPED_TRACE(set.base);
    std::smatch cells;
    ASSERT_TRUE(std::regex_match(lines[line], cells, kRead)) << lines[line];
    EXPECT_EQ(cells[1], dir.set(set.base));
    EXPECT_EQ(cells[2], std::to_string(set.periodNow()));
    EXPECT_EQ(lines[line].find(cells[2].str() + " "), periodEnds - 1) << "aligned under period";
    EXPECT_EQ(cells[3], set.dueNow() ? "due" : "not due");
    EXPECT_EQ(cells[4], std::to_string(set.accounts.size()));
    EXPECT_EQ(cells[5], amountText(set.balanceCents(), true));
    EXPECT_EQ(cells[6], std::to_string(set.errors));
    EXPECT_EQ(cells[7], std::to_string(set.warnings));
    if (set.closedOut) {
      static const std::regex kGeneration(R"(1: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ), period 2 -> 3)");
      EXPECT_TRUE(std::regex_match(cells[8].str(), kGeneration)) << cells[8];
    } else {
      EXPECT_EQ(cells[8], "none");
    }
    ++line;
  }
  // LONE sorts after the others; its line says which file is missing.
  EXPECT_TRUE(std::regex_match(
      lines[line], std::regex(dir.set("LONE") + " +lone KEY file: no " + dir.set("LONE") + ".AGE")))
      << lines[line];
  EXPECT_EQ(lines.back(), "5 sets: 1 close-out due, 1 with errors, 1 lone file, 0 unreadable");
}

// The JSON: every figure as the lines give it, the balance exact.
TEST(Status, AsJsonHoldsTheFiguresExactly) {
  const Bureau dir;
  const std::time_t before = std::time(nullptr) - 1;
  const AcctsetResult result = runAcctset({"status", "--json", dir.books().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  const nlohmann::json json = nlohmann::json::parse(result.out);
  const nlohmann::json& sets = json.at("sets");
  ASSERT_EQ(sets.size(), bureau().size() + 1) << result.out;
  std::size_t at = 0;
  for (const SetCase& set : bureau()) {
    SCOPED_TRACE(set.base);
    const nlohmann::json& row = sets.at(at++);
    EXPECT_EQ(row.at("set"), dir.set(set.base));
    EXPECT_EQ(row.at("base"), set.base);
    EXPECT_EQ(row.at("directory"), dir.books().string());
    EXPECT_EQ(row.at("state"), "read");
    EXPECT_EQ(row.at("current_period"), set.periodNow());
    EXPECT_EQ(row.at("close_out_due"), set.dueNow());
    EXPECT_EQ(row.at("accounts"), set.accounts.size());
    EXPECT_EQ(centsOf(row.at("balance")), set.balanceCents()) << row.at("balance");
    EXPECT_EQ(row.at("balance_rounded"), amountText(set.balanceCents(), false));
    EXPECT_EQ(row.at("errors"), set.errors);
    EXPECT_EQ(row.at("warnings"), set.warnings);
    if (set.closedOut) {
      const nlohmann::json& newest = row.at("newest_generation");
      EXPECT_EQ(newest.at("number"), 1);
      EXPECT_EQ(newest.at("by"), "close-out");
      EXPECT_EQ(newest.at("period_before"), set.period);
      EXPECT_EQ(newest.at("period_after"), set.periodNow());
      std::tm saved{};
      const std::string when = newest.at("saved");
      ASSERT_NE(strptime(when.c_str(), "%Y-%m-%dT%H:%M:%SZ", &saved), nullptr) << when;
      EXPECT_GE(timegm(&saved), before - 60) << when;
      EXPECT_LE(timegm(&saved), std::time(nullptr)) << when;
    } else {
      EXPECT_TRUE(row.at("newest_generation").is_null());
    }
  }
  const nlohmann::json& lone = sets.at(at);
  EXPECT_EQ(lone.at("set"), dir.set("LONE"));
  EXPECT_EQ(lone.at("state"), "lone");
  EXPECT_EQ(lone.at("missing"), dir.set("LONE") + ".AGE");
  EXPECT_EQ(
      json.at("counts"),
      nlohmann::json::parse(
          R"({"sets": 5, "close_outs_due": 1, "with_errors": 1, "lone": 1, "unreadable": 0})"));
}

// check's own counts of the error set agree with the listing's.
TEST(Status, CountsWhatCheckFinds) {
  const Bureau dir;
  for (const SetCase& set : bureau()) {
    const AcctsetResult check = runAcctset({"check", dir.set(set.base)});
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const std::string& line : linesOf(check.out)) {
      errors += line.find(": error: ") != std::string::npos ? 1 : 0;
      warnings += line.find(": warning: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(errors, set.errors) << set.base << ":\n" << check.out;
    EXPECT_EQ(warnings, set.warnings) << set.base << ":\n" << check.out;
  }
}

// --html DIR/: an index page whose every link is a page written beside it, the
// report of the set the link names; none for the lone file.
TEST(Status, AsPagesLinksEachSetToItsReport) {
  const Bureau dir;
  const fs::path pages = dir.books().parent_path() / "pages";
  fs::create_directory(pages);
  const AcctsetResult result =
      runAcctset({"status", "--html", pages.string() + "/", dir.books().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string index = readText(pages / "index.html");
  static const std::regex kLink(R"re(<a href="([^"]+)">([^<]+)</a>)re");
  std::vector<std::string> linked;
  for (std::sregex_iterator link(index.begin(), index.end(), kLink), end; link != end; ++link) {
    const std::string page = (*link)[1];
    const std::string set = (*link)[2];
    linked.push_back(set);
    ASSERT_TRUE(fs::is_regular_file(pages / page)) << page;
    EXPECT_NE(readText(pages / page).find("<title>Aging report: " + set + "</title>"),
              std::string::npos)
        << page;
  }
  std::vector<std::string> expected;
  for (const SetCase& set : bureau()) expected.push_back(dir.set(set.base));
  EXPECT_EQ(linked, expected);
  EXPECT_NE(index.find("lone KEY file: no " + dir.set("LONE") + ".AGE"), std::string::npos);
  EXPECT_EQ(filesIn(pages), (std::vector<std::string>{"ALPHA.html", "BRAVO.html", "DUE.html",
                                                      "ERRS.html", "index.html"}));
}

// A base name of bytes a terminal or a page would take for something else is
// shown escaped in the line and on the index, and its page has a plain name.
TEST(Status, ShowsNamesOfAnyBytesAsText) {
  const Bureau dir;
  const std::string odd = "\x1b<b>";
  fs::copy_file(dir.books() / "DUE.KEY", dir.books() / (odd + ".KEY"));
  fs::copy_file(dir.books() / "DUE.AGE", dir.books() / (odd + ".AGE"));
  const std::string shown = dir.set("\\x1b<b>");
  const AcctsetResult text = runAcctset({"status", dir.books().string()});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_NE(text.out.find("\n" + shown + " "), std::string::npos) << text.out;

  const fs::path pages = dir.books().parent_path() / "pages";
  fs::create_directory(pages);
  ASSERT_EQ(runAcctset({"status", "--html", pages.string(), dir.books().string()}).status, 1);
  const std::string index = readText(pages / "index.html");
  EXPECT_NE(index.find(R"(<a href="__b_.html">)" + dir.set("\\x1b&lt;b&gt;") + "</a>"),
            std::string::npos)
      << index;
  EXPECT_TRUE(fs::is_regular_file(pages / "__b_.html"));
}

struct ExitCase {
  const char* label;
  bool withErrors;      // the set check finds an error in
  bool withUnreadable;  // a set whose KEY file is a FIFO
  int status;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.label; }

const ExitCase kExits[] = {
    {"SoundSetsOnly", false, false, 0},
    {"ASetWithErrors", true, false, 1},
    {"ASetThatCannotBeRead", false, true, 1},
};

class StatusExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(StatusExit, IsOneWhenASetHasErrors) {
  const Bureau dir(GetParam().withErrors);
  if (GetParam().withUnreadable) {
    ASSERT_EQ(mkfifo((dir.books() / "PIPE.KEY").c_str(), 0600), 0);
    fs::copy_file(dir.books() / "DUE.AGE", dir.books() / "PIPE.AGE");
  }
  const AcctsetResult result = runAcctset({"status", dir.books().string()});
  EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
  if (GetParam().withUnreadable) {
    EXPECT_TRUE(
        std::regex_search(result.out, std::regex("\n" + dir.set("PIPE") + " +" + dir.set("PIPE") +
                                                 ".KEY: is a FIFO, not a regular file\n")))
        << result.out;
    EXPECT_NE(result.out.find(", 1 unreadable\n"), std::string::npos) << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, StatusExit, ::testing::ValuesIn(kExits), support::ByLabel{});

struct Unwritable {
  const char* label;
  std::string target;  // under the bureau's directory for a relative one
  std::string err;     // the start of standard error
};

void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.label; }

const Unwritable kUnwritable[] = {
    {"AFileSystemThatTakesNoFiles", "/proc/status.html", "acctset: /proc/status.html: cannot "},
    {"NoSuchDirectory", "gone/", "acctset: BOOKS/gone: no such directory"},
    {"TheBooks", "ALPHA.KEY", "acctset: BOOKS/ALPHA.KEY: "},
};

class StatusPages : public ::testing::TestWithParam<Unwritable> {};

// A page that cannot be written: a clear error, status 2, and the books and
// the directory as they were.
TEST_P(StatusPages, ThatCannotBeWrittenAreAClearError) {
  const Bureau dir;
  const std::map<std::string, std::string> before = listing(dir.books());
  std::string target = GetParam().target;
  if (!target.starts_with('/')) target = (dir.books() / target).string();
  const AcctsetResult result = runAcctset({"status", "--html", target, dir.books().string()});
  EXPECT_EQ(result.status, 2);
  std::string err = GetParam().err;
  if (const std::size_t at = err.find("BOOKS"); at != std::string::npos) {
    err.replace(at, 5, dir.books().string());
  }
  EXPECT_TRUE(result.err.starts_with(err)) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(listing(dir.books()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, StatusPages, ::testing::ValuesIn(kUnwritable),
                         support::ByLabel{});

TEST(Status, ThatCannotBeWrittenIsAFailure) {
  const Bureau dir;
  const ProcessResult result =
      runProgram({ACCTSET_BINARY, "status", dir.books().string()}, "/dev/full");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "acctset: standard output: cannot write: No space left on device\n");
}

}  // namespace
}  // namespace closeout::testing
