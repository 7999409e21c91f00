// acctset report on real files: the JSON's exact figures and the text's rounded
// ones against exact arithmetic over the roll-up's rules, and every way the
// report can fail without leaving anything half written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "acctset/acctset_support.h"
#include "support/account_set.h"
#include "support/exact_number.h"
#include "support/expected_aging.h"
#include "support/process.h"
#include "support/scoped_tmpfs.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Period 1 current (the order wraps to 4, 3, 2), totals below zero, cleaned
// amounts, a period total cleaned to zero whose group amounts stay, a shared
// bucket record, one past the end of the AGE file, two accounts taking no part.
AccountSet oddSet(std::string_view periodText) {
  // The counts must agree with what follows: seven accounts fill index records 2 to 8, and four
  // lists of amounts fill bucket records 2 to 5. Adding an account or a list means raising the
  // matching count too.
  AccountSetBuilder books({.keyHeaderText = " 8",
                           .indexRecordCount = 8,
                           .bucketCountText = " 5",
                           .periodText = periodText,
                           .flagText = "U"});
  // The argument is the account's bucket record. Both accounts with 3 share one record, so its
  // amounts enter the totals twice; 0 and -7 take no part, and 40 lies past the last bucket
  // record, 5.
  books.addAccount(3);
  books.addAccount(0);
  books.addAccount(4);
  books.addAccount(-7);
  books.addAccount(3);
  books.addAccount(40);
  books.addAccount(5);
  // Bucket record 2. No account points to it; the lists after it are records 3, 4 and 5.
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  // Twelve amounts are three groups of four periods, so period p of group g (from 0) stands at 4g
  // + p - 1. Period 3 here is 7.125 - 0.5 + 0 = 6.625, a tie at the half cent: away from zero
  // gives 6.63, where half to even would give 6.62.
  books.addBucketTexts(
      {"-2000.25", "10.5", "7.125", "-300", "0", "1.01", "-0.5", "99.99", "-12.75", "0", "0", "5"});
  // Period 1 is 60000000 in each group, 180000000 together, so a limit on size can be passed by
  // the sum though not by its parts. Periods 2 and 3 hold parts of a cent beside small whole
  // amounts.
  books.addBucketTexts({"60000000", "0.004", "1", "150000000", "60000000", "0", "2", "0",
                        "60000000", "-0.009", "3", "0"});
  // Period 4 is -99999999.99 - 0.01 + 0.0078125, amounts whose sum a short binary float could not
  // hold exactly.
  books.addBucketTexts(
      {"0", "0", "0", "-99999999.99", "0", "0", "0", "-0.01", "0", "0", "0", "0.0078125"});
  AccountSet set = books.set();
  // Set on the finished set, after the builder's own texts, and to the first account, which the
  // JSON test then reads as accounts[0]. The quotation marks in the name make the JSON writer
  // escape them.
  set.key.records[0].keyText = FieldBytes<12>::leftJustified("1001");
  set.key.records[0].accountText = FieldBytes<32>::leftJustified("Harbour \"Hardware\"");
  return set;
}

// Gives a test its own temporary directory, which the set's files share with the pages and links
// the test makes. gtest builds a new fixture for each test, so a listing of the directory holds
// nothing from another one.
class ReportFixture : public ::testing::Test {
 protected:
  // Returns the path without an extension, as the command takes it: base "ODD" stands for ODD.KEY
  // and ODD.AGE.
  std::string write(const AccountSet& set, const std::string& base = "ODD") {
    writeSet(dir_.path(), base, set);
    return (dir_ / base).string();
  }
  TempDir dir_;
};

TEST_F(ReportFixture, JsonCarriesEveryFigureExactly) {
  const AccountSet set = oddSet(" 1");
  // Sorting by record puts the accounts in the order expectedAging lists them, so the two can be
  // compared index by index below.
  const AcctsetResult result = runAcctset({"report", write(set), "--json", "--sort", "record"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Json json = Json::parse(result.out);
  const ExpectedAging expected = expectedAging(set, 1);
  // Written account by account, the document is as nlohmann writes it whole.
  EXPECT_EQ(nlohmann::ordered_json::parse(result.out).dump(2) + "\n", result.out);

  EXPECT_EQ(json["set"], (dir_ / "ODD").string());
  EXPECT_EQ(json["current_period"], 1);
  EXPECT_EQ(json["close_out_due"], true);
  // The size is asserted, not expected, because indexing past the end of a const Json array is
  // undefined. The same holds for the two arrays checked further down.
  ASSERT_EQ(json["periods"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& period = json["periods"][i];
    // The rows run by age, not by number: with period 1 current they are periods 1, 4, 3 and 2,
    // while "age" counts 0 to 3.
    EXPECT_EQ(period["period"], expected.periods[i]);
    EXPECT_EQ(period["age"], i);
    for (std::size_t g = 0; g < 3; ++g) {
      EXPECT_EQ(period["groups"][g], plainDecimal(expected.groups[i][g])) << i << " " << g;
    }
    EXPECT_EQ(period["total"], plainDecimal(expected.totals[i])) << i;
  }
  ASSERT_EQ(json["accounts"].size(), expected.accounts.size());
  for (std::size_t a = 0; a < expected.accounts.size(); ++a) {
    const Json& account = json["accounts"][a];
    const ExpectedAccount& want = expected.accounts[a];
    EXPECT_EQ(account["record"], want.record);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(account["periods"][i], plainDecimal(want.periods[i])) << want.record;
    }
    EXPECT_EQ(account["balance"], plainDecimal(want.balance)) << want.record;
    // Each figure's two-decimal text beside it, and the account's age.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(account["periods_rounded"][i], roundedDecimal(want.periods[i], 2)) << want.record;
    }
    EXPECT_EQ(account["balance_rounded"], roundedDecimal(want.balance, 2)) << want.record;
    EXPECT_EQ(account["age"], want.age) << want.record;
  }
  EXPECT_EQ(json["sorted_by"], "record");
  for (std::size_t age = 0; age < 4; ++age) {
    EXPECT_EQ(json["ages"][age]["accounts"], expected.ageCounts[age]) << age;
    EXPECT_EQ(json["ages"][age]["balance"], plainDecimal(expected.ageBalances[age])) << age;
  }
  EXPECT_EQ(json["accounts"][0]["key"], "1001");
  EXPECT_EQ(json["accounts"][0]["name"], "Harbour \"Hardware\"");
  EXPECT_EQ(json["accounts"][0]["bucket_record"], 3);
  ASSERT_EQ(json["accounts_taking_no_part"].size(), 2u);
  // Record 3 is the second account added, the one with bucket record 0, since the first account is
  // record 2. The account with -7 follows it, its number reported as it stands.
  EXPECT_EQ(json["accounts_taking_no_part"][0]["record"], 3);
  EXPECT_EQ(json["accounts_taking_no_part"][1]["bucket_record"], -7);
  EXPECT_EQ(json["totals"]["balance"], plainDecimal(expected.balance));
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(json["totals"]["groups"][g], plainDecimal(expected.allGroups[g]));
  }
  // Findings do not fail the report: the same run ended with status 0.
  EXPECT_FALSE(json["findings"].empty());
}

TEST_F(ReportFixture, ACurrentPeriodTheRunCannotUse) {
  struct Case {
    const char* periodText;
    const char* error;
  };
  // Two of the periods share an error and the third has its own, so a report with one fixed phrase
  // for an unusable period would not pass.
  for (const Case& c : {Case{" -3", "error 5 at step 120"}, Case{" 256", "error 5 at step 120"},
                        Case{" 99999", "error 6 at step 80"}}) {
    const AccountSet set = oddSet(c.periodText);
    const std::string name = write(set);
    const AcctsetResult json = runAcctset({"report", name, "--json"});
    // A set that cannot be aged is still reported with status 0; the reason stands in the report,
    // not on standard error as a failure.
    ASSERT_EQ(json.status, 0) << json.err;
    const Json report = Json::parse(json.out);
    EXPECT_EQ(nlohmann::ordered_json::parse(json.out).dump(2) + "\n", json.out) << c.periodText;
    EXPECT_TRUE(report["current_period"].is_null()) << c.periodText;
    EXPECT_NE(report["cannot_age"].get<std::string>().find(c.error), std::string::npos)
        << report["cannot_age"];
    // With 0 for the current period the expected totals are in period order, 1 to 4. They match
    // the rows below, which have a null age and do not wrap.
    const ExpectedAging expected = expectedAging(set, 0);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(report["periods"][i]["period"], i + 1);
      EXPECT_TRUE(report["periods"][i]["age"].is_null());
      EXPECT_EQ(report["periods"][i]["total"], plainDecimal(expected.totals[i]));
    }
    const AcctsetResult text = runAcctset({"report", name});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("cannot be aged"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(c.error), std::string::npos) << text.out;
    // Each period's row names its number once.
    for (int period = 1; period <= 4; ++period) {
      const std::string label = "period " + std::to_string(period);
      const std::size_t row = text.out.find("\n" + label + " ");
      ASSERT_NE(row, std::string::npos) << text.out;
      const std::string line = text.out.substr(row + 1, text.out.find('\n', row + 1) - row - 1);
      // The search starts after the row's own label. In an aged report the period number is a
      // column beside a label such as "current"; here the label is the number already, and that
      // column must not repeat it.
      EXPECT_EQ(line.find(label, label.size()), std::string::npos) << line;
    }
  }
}

// The text's figures, rounded half away from zero with thousands separators,
// and the accounts of the largest balances.
TEST_F(ReportFixture, TextShowsTheSummaryAndTheLargestBalances) {
  const AccountSet set = oddSet(" 1");
  const std::string name = write(set);
  const ExpectedAging expected = expectedAging(set, 1);
  const AcctsetResult result = runAcctset({"report", name, "--top", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("Current period 1"), std::string::npos) << out;
  EXPECT_NE(out.find("a close-out is due"), std::string::npos) << out;
  EXPECT_NE(out.find("5 accounts take part, 2 take no part"), std::string::npos) << out;
  const char* labels[] = {"current", "1 period back", "2 periods back", "3 periods back"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first match must be the summary's row. The trailing space ends the label, and the
    // lower-case "current" passes over the line "Current period 1".
    const std::size_t row = out.find(std::string(labels[i]) + " ");
    ASSERT_NE(row, std::string::npos) << labels[i] << "\n" << out;
    const std::string line = out.substr(row, out.find('\n', row) - row);
    EXPECT_NE(line.find("period " + std::to_string(expected.periods[i])), std::string::npos);
    for (std::size_t g = 0; g < 3; ++g) {
      // The spaces on both sides keep a figure from matching the tail of a longer one, as 5.00
      // would match in 15.00.
      EXPECT_NE(line.find(" " + shownCents(expected.groups[i][g]) + " "), std::string::npos)
          << line;
    }
    // No space is asked for after the total: a total of zero has no bar, so its figure ends the
    // line.
    EXPECT_NE(line.find(" " + shownCents(expected.totals[i])), std::string::npos) << line;
  }
  EXPECT_NE(out.find("all four periods"), std::string::npos);
  EXPECT_NE(out.find(shownCents(expected.balance)), std::string::npos);
  EXPECT_NE(out.find("Largest balances: 2 of 5 accounts"), std::string::npos) << out;

  // --top 0 lists every account, the largest balance first.
  const AcctsetResult all = runAcctset({"report", name, "--top", "0"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("Largest balances: 5 of 5 accounts\n"), std::string::npos) << all.out;
  const ExpectedAccount* largest = &expected.accounts[0];
  for (const ExpectedAccount& a : expected.accounts) {
    // Balances are compared with their sign, so an account far below zero ranks last, unlike the
    // bars, which go by magnitude. On a tie the earlier record is kept.
    if (a.balance > largest->balance) largest = &a;
  }
  // Finds the end of the column headings. The title line cannot match, as its "balances" is
  // followed by a colon, so the next line is the first account's row.
  const std::size_t heading = all.out.find("balance\n", all.out.find("Largest balances"));
  const std::size_t first = all.out.find('\n', heading) + 1;
  const std::string firstRow = all.out.substr(first, all.out.find('\n', first) - first);
  EXPECT_NE(firstRow.find(" " + std::to_string(largest->record) + " "), std::string::npos)
      << firstRow;
  EXPECT_NE(firstRow.find(shownCents(largest->balance)), std::string::npos) << firstRow;
  EXPECT_NE(all.out.find("Accounts that take no part"), std::string::npos);
}

// The summary's bars start in one column after the table, the largest total's
// the longest, each as long as its share of the largest (to within the rounding
// of one character); a row fits 80 columns unless the table leaves fewer than
// five for its bar.
TEST_F(ReportFixture, SummaryBarsLineUpWithinEightyColumns) {
  const AccountSet set = oddSet(" 1");
  const ExpectedAging expected = expectedAging(set, 1);
  const AcctsetResult result = runAcctset({"report", write(set)});
  ASSERT_EQ(result.status, 0) << result.err;
  const char* labels[] = {"current ", "1 period back ", "2 periods back ", "3 periods back "};
  mpq_class largest = 0;
  // GMP's abs gives an expression object, not an mpq_class; the conversion gives std::max two
  // arguments of one type.
  for (const mpq_class& total : expected.totals) largest = std::max(largest, mpq_class(abs(total)));
  // The largest magnitude is the divisor of the shares below.
  ASSERT_TRUE(largest > 0);
  std::size_t barColumn = std::string::npos;
  std::size_t longest = 0;
  std::array<std::size_t, 4> lengths{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t row = result.out.find(labels[i]);
    ASSERT_NE(row, std::string::npos) << result.out;
    const std::string line = result.out.substr(row, result.out.find('\n', row) - row);
    const std::size_t start = line.find_first_of("#=");
    // A zero total draws nothing and sets no column; its length stays 0 and the second loop passes
    // over it.
    if (expected.totals[i] == 0) {
      EXPECT_EQ(start, std::string::npos) << line;
      continue;
    }
    ASSERT_NE(start, std::string::npos) << line;
    if (barColumn == std::string::npos) barColumn = start;
    EXPECT_EQ(start, barColumn) << line;
    lengths[i] = line.size() - start;
    // With the bars starting at column 70 the limit is 80; starting at 78 it is 83, the table's
    // width plus a bar of five.
    EXPECT_LE(line.size(), std::max<std::size_t>(80, start + 5)) << line;
    // One character makes up the whole bar, up to the end of the line. That is why its length can
    // be taken as the line's size less its start.
    EXPECT_EQ(line.find_first_not_of(line[start], start), std::string::npos) << line;
    longest = std::max(longest, lengths[i]);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (expected.totals[i] == 0) continue;
    // The scale is measured from the output, so the test need not know the table's width. If the
    // longest bar has 20 characters, a total half the largest should have 10, and 9 to 11 pass.
    const mpq_class wanted = abs(expected.totals[i]) / largest * static_cast<long>(longest);
    EXPECT_TRUE(abs(wanted - static_cast<long>(lengths[i])) <= 1) << labels[i] << result.out;
    // The tolerance of one would let the largest total's bar be a character short of another's, so
    // its length is checked exactly.
    if (abs(expected.totals[i]) == largest) {
      EXPECT_EQ(lengths[i], longest);
    }
  }
}

// Bad input and failed output: a clear message, status 2, nothing written.
TEST_F(ReportFixture, FailuresWriteNothing) {
  const std::string name = write(oddSet(" 1"));
  fs::create_directory(dir_ / "pages");
  fs::create_directory(dir_ / "odd");
  // Opening a FIFO to write waits for a reader, and there is none here: a report that opened it
  // before looking at its type would hang, not fail.
  ASSERT_EQ(::mkfifo((dir_ / "odd" / "fifo.html").c_str(), 0600), 0);
  // The name is a link, so the message about a character device shows that the report looks at
  // what the link leads to.
  fs::create_symlink("/dev/full", dir_ / "odd" / "device.html");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"report", (dir_ / "MISSING").string()}, (dir_ / "MISSING.KEY").string() + ": no such file"},
      {{"report", name, "--html", (dir_ / "nowhere" / "r.html").string()},
       (dir_ / "nowhere" / "r.html").string() + ": cannot create: No such file or directory"},
      {{"report", name, "--html", (dir_ / "pages").string()},
       (dir_ / "pages").string() + ": is a directory"},
      {{"report", name, "--html", (dir_ / "pages" / "r.html").string(), "--json"}, "excludes"},
      {{"report", name, "--top", "-1"}, "--top"},
      {{"report", name, "--html", (dir_ / "odd" / "fifo.html").string()},
       (dir_ / "odd" / "fifo.html").string() + ": is a FIFO, not a regular file"},
      {{"report", name, "--html", (dir_ / "odd" / "device.html").string()},
       (dir_ / "odd" / "device.html").string() + ": is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    const AcctsetResult result = runAcctset(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << c.message;
    // Checked after each case, as "pages" is itself one case's target and holds another's, the
    // page refused because of --json.
    EXPECT_EQ(filesIn(dir_ / "pages"), std::vector<std::string>{}) << c.message;
  }
  // The FIFO and the link to a device are left as they were, with nothing beside them.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "odd" / "fifo.html")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "odd" / "device.html")));
  EXPECT_TRUE(fs::is_character_file(fs::status("/dev/full")));
  EXPECT_EQ(filesIn(dir_ / "odd"), (std::vector<std::string>{"device.html", "fifo.html"}));
  // Standard output that cannot be written.
  for (const char* form : {"--top=20", "--json"}) {
    ChildSetup full;
    // On Linux /dev/full opens normally and fails writes with "No space left on device". A short
    // report can sit in a buffer until it is flushed, so the status depends on that last flush
    // being checked as well.
    full.standardOutput = "/dev/full";
    const ProcessResult result =
        runProcess(ACCTSET_BINARY, {"report", name, form}, dir_.path(), {}, full);
    EXPECT_EQ(result.status, 2) << form;
    EXPECT_NE(result.errors.find("standard output: cannot write: No space left on device"),
              std::string::npos)
        << result.errors;
  }
}

// An existing page is replaced only by a whole new one, under a new name: a link
// at the page's name is replaced, not written through.
TEST_F(ReportFixture, AnExistingPageIsReplacedWhole) {
  const std::string name = write(oddSet(" 1"));
  const fs::path victim = dir_ / "victim.txt";
  writeText(victim, "keep me");
  const fs::path page = dir_ / "report.html";
  // The page's name is a link to the victim. Writing through it would change the victim's text; a
  // rename onto it replaces the link itself.
  fs::create_symlink(victim, page);
  const AcctsetResult result = runAcctset({"report", name, "--html", page.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readText(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(page));
  const std::string html = readText(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("</html>\n"), std::string::npos);
  // The listing covers the whole directory, so a temporary file left beside the page would show.
  EXPECT_EQ(filesIn(dir_.path()),
            (std::vector<std::string>{"ODD.AGE", "ODD.KEY", "report.html", "victim.txt"}));
  // Nothing in the page comes from elsewhere; its links lead within it.
  for (const char* outside : {"http:", "https:", "src=", "@import", "url(http"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  for (std::size_t at = html.find("href="); at != std::string::npos;
       at = html.find("href=", at + 1)) {
    // Seven characters are compared, href="# in full, so a link to another file fails as well as
    // one to another site.
    EXPECT_EQ(html.compare(at, 7, "href=\"#"), 0) << html.substr(at, 40);
  }
}

// On a full disk the old page stays as it was and no temporary file is left.
TEST_F(ReportFixture, AFullDiskKeepsTheOldPage) {
  const std::string name = write(oddSet(" 1"));
  const fs::path medium = dir_ / "medium";
  fs::create_directory(medium);
  // Room for three blocks of 4 KiB, one of which the old page takes; the new page must need more
  // than what is left for the test to reach the full disk.
  ScopedTmpfs tmpfs(medium, "size=12k");
  // Mounting needs rights that not every machine gives the test, so it is skipped there, not
  // failed.
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path page = medium / "report.html";
  // Written after the mount, which would hide a file put in the directory before it.
  writeText(page, "the old page");
  const AcctsetResult result = runAcctset({"report", name, "--html", page.string()});
  EXPECT_EQ(result.status, 2);
  // The message names the page the user asked for, not the temporary file whose write failed.
  EXPECT_NE(result.err.find(page.string() + ": cannot write: No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readText(page), "the old page");
  EXPECT_EQ(filesIn(medium), std::vector<std::string>{"report.html"});
}

}  // namespace
}  // namespace closeout::testing
