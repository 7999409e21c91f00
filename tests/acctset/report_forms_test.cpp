// acctset report's forms for other programs and its text for a terminal: CSV that
// Python's csv module reads back exactly, JSON in each order asked for, a form
// written to a file as its name says, the text within 80 columns, check's findings
// summed up by kind and the totals the roll-up counts as zero said so. Figures and
// ages against exact arithmetic (support/expected_aging.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "acctset/acctset_support.h"
#include "report/forms.h"
#include "set_files.h"
#include "support/account_set.h"
#include "support/exact_number.h"
#include "support/expected_aging.h"
#include "support/process.h"
#include "support/terminal_process.h"

namespace closeout::testing {
namespace {

using Json = nlohmann::json;
using Amounts = std::array<std::string_view, 12>;

// Current period 2: its slots are 2, 6, 10; 1 period back is period 1 (1, 5, 9),
// 2 back period 4 (4, 8, 12), 3 back period 3 (3, 7, 11).
struct Account {
  const char* key;
  const char* name;
  Amounts amounts;
};
const Account kAccounts[] = {
    // Owes in 3 back: age 3.
    {"C-100", "Oldest Debts Ltd", {"0", "50", "10", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // Owes in the current period alone: age 0.
    {"=SUM(A1)",
     "Smith, \"Jones\" & Co",
     {"0", "75.5", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // A credit although 2 back is above zero: unmarked.
    {"B-7",
     "Credit Balance Partners",
     {"-90", "0", "0", "20", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // Nothing at all.
    {"A-1", "Zero Holdings", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // 1 back: age 1; a name of the longest the field holds.
    {"D-22",
     "The Longest Account Name Possibl",
     {"12.25", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // 2 back: age 2.
    {"@risk", "Two Back Traders", {"0", "1", "0", "300", "0", "0", "0", "0", "0", "0", "0", "0"}},
    // The current period's three amounts add up beyond +-1E8: counted as zero.
    {"E-9",
     "Big Sums Co",
     {"0", "99999999", "0", "0", "0", "99999999", "0", "0", "0", "99999999", "0", "5"}},
};

AccountSet formsSet() {
  const auto count = static_cast<std::int16_t>(std::size(kAccounts));
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = static_cast<std::int16_t>(count + 1),
                           .bucketCountText = std::to_string(count + 2),
                           .periodText = " 2",
                           .flagText = "U"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  for (std::int16_t i = 0; i < count; ++i) {
    books.addAccount(static_cast<std::int16_t>(i + 3));
    books.addBucketTexts(kAccounts[i].amounts);
  }
  AccountSet set = books.set();
  for (std::size_t i = 0; i < std::size(kAccounts); ++i) {
    set.key.records[i].keyText = FieldBytes<12>::leftJustified(kAccounts[i].key);
    set.key.records[i].accountText = FieldBytes<32>::leftJustified(kAccounts[i].name);
  }
  return set;
}

class ReportForms : public ::testing::Test {
 protected:
  ReportForms() : set_(formsSet()), expected_(expectedAging(set_, 2)) {
    writeSet(dir_.path(), "FORMS", set_);
  }
  AcctsetResult report(std::vector<std::string> options) {
    options.insert(options.begin(), {"report", base()});
    return runAcctset(options);
  }
  std::string base() const { return (dir_ / "FORMS").string(); }
  const ExpectedAccount& expectedOf(std::size_t record) const {
    return *std::find_if(expected_.accounts.begin(), expected_.accounts.end(),
                         [&](const ExpectedAccount& a) { return a.record == record; });
  }

  TempDir dir_;
  AccountSet set_;
  ExpectedAging expected_;
};

// The ages of the table above as exact arithmetic gives them.
TEST_F(ReportForms, AgesFollowTheOldestPeriodStillOwed) {
  const std::array<int, 7> ages = {3, 0, 0, 0, 1, 2, 2};
  for (std::size_t i = 0; i < ages.size(); ++i) EXPECT_EQ(expectedOf(i + 2).age, ages[i]) << i;
  const Json json = Json::parse(report({"--json", "--sort", "record"}).out);
  ASSERT_EQ(json["accounts"].size(), ages.size());
  for (std::size_t i = 0; i < ages.size(); ++i) EXPECT_EQ(json["accounts"][i]["age"], ages[i]);
}

TEST_F(ReportForms, CsvReadsBackExactlyInPython) {
  const AcctsetResult csv = report({"--csv", "--sort", "record"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  writeText(dir_ / "report.csv", csv.out);
  const ProcessResult read = runProcess(
      "/usr/bin/python3",
      {"-c",
       "import csv, json, sys\n"
       "with open(sys.argv[1], newline='') as f: print(json.dumps(list(csv.reader(f))))\n",
       (dir_ / "report.csv").string()},
      dir_.path());
  ASSERT_EQ(read.status, 0) << read.output;
  const Json rows = Json::parse(read.output);
  ASSERT_EQ(rows.size(), std::size(kAccounts) + 1);
  EXPECT_EQ(rows[0], Json::parse(R"(["record","key","name","bucket_record","current","back_1",
                                    "back_2","back_3","balance","age"])"));
  for (std::size_t i = 0; i < std::size(kAccounts); ++i) {
    const Json& row = rows[i + 1];
    const ExpectedAccount& want = expectedOf(i + 2);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], std::to_string(i + 2));
    // A text a spreadsheet would run as a formula starts with an apostrophe.
    const std::string key = kAccounts[i].key;
    EXPECT_EQ(row[1], std::string("=@").find(key[0]) != std::string::npos ? "'" + key : key);
    EXPECT_EQ(row[2], kAccounts[i].name);
    EXPECT_EQ(row[3], std::to_string(i + 3));
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(row[4 + p], plainDecimal(want.periods[p])) << i;
    EXPECT_EQ(row[8], plainDecimal(want.balance));
    EXPECT_EQ(row[9], std::to_string(want.age));
  }
}

// Every order, against an order worked out here: ties keep record order.
TEST_F(ReportForms, JsonAndTextListTheAccountsInTheOrderAsked) {
  std::vector<const ExpectedAccount*> byRecord;
  for (const ExpectedAccount& a : expected_.accounts) byRecord.push_back(&a);
  const auto text = [](std::size_t record, bool key) {
    return std::string(key ? kAccounts[record - 2].key : kAccounts[record - 2].name);
  };
  struct Order {
    const char* name;
    std::function<bool(const ExpectedAccount*, const ExpectedAccount*)> before;
  };
  const Order orders[] = {
      {"balance", [](auto* a, auto* b) { return a->balance > b->balance; }},
      {"age", [](auto* a,
                 auto* b) { return a->age != b->age ? a->age > b->age : a->balance > b->balance; }},
      {"record", [](auto*, auto*) { return false; }},
      {"key", [&](auto* a, auto* b) { return text(a->record, true) < text(b->record, true); }},
      {"name", [&](auto* a, auto* b) { return text(a->record, false) < text(b->record, false); }},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    std::vector<const ExpectedAccount*> wanted = byRecord;
    std::stable_sort(wanted.begin(), wanted.end(), order.before);
    const Json json = Json::parse(report({"--json", "--sort", order.name}).out);
    EXPECT_EQ(json["sorted_by"], order.name);
    ASSERT_EQ(json["accounts"].size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(json["accounts"][i]["record"], wanted[i]->record) << i;
    }
    // --top keeps the first of that order; the text lists them in it too.
    const Json top = Json::parse(report({"--json", "--sort", order.name, "--top", "2"}).out);
    ASSERT_EQ(top["accounts"].size(), 2u);
    EXPECT_EQ(top["accounts"][1]["record"], wanted[1]->record);
    const std::string out = report({"--sort", order.name, "--wide"}).out;
    std::size_t at = out.find("\nage record key");
    ASSERT_NE(at, std::string::npos) << out;
    for (const ExpectedAccount* account : wanted) {
      at = out.find(" " + text(account->record, false), at);
      ASSERT_NE(at, std::string::npos) << text(account->record, false) << "\n" << out;
    }
  }
}

// The summary's rows are as wide as its figures (ReportOddFigures tests them);
// every other line fits.
TEST_F(ReportForms, TheTextFitsEightyColumnsUnlessWide) {
  const std::string narrow = report({}).out;
  const std::size_t summary = narrow.find("\nAging summary");
  const std::size_t summaryEnd = narrow.find("\n(bars:", summary);
  ASSERT_NE(summaryEnd, std::string::npos) << narrow;
  std::istringstream lines(narrow.substr(0, summary) + narrow.substr(summaryEnd));
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(narrow.find("The Longest Account Name Possibl"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("~ ends a text cut to fit (--wide: whole)"), std::string::npos) << narrow;
  const std::string wide = report({"--wide"}).out;
  EXPECT_NE(wide.find(" The Longest Account Name Possibl "), std::string::npos) << wide;
}

// The period whose sum passes +-1E8 for one account: the text says so under the
// summary, the JSON counts it, and the groups differ from the total by its sum.
TEST_F(ReportForms, ATotalCountedAsZeroIsExplained) {
  const std::string out = report({}).out;
  EXPECT_NE(out.find("\nIn current (period 2) the totals of 1 account add up beyond +-100000000: "
                     "the\nroll-up counts them as zero, so the groups add up to more or less than "
                     "the total\n"),
            std::string::npos)
      << out;
  const Json json = Json::parse(report({"--json"}).out);
  EXPECT_EQ(json["periods"][0]["totals_beyond_range_counted_as_zero"], 1);
  EXPECT_EQ(json["periods"][1]["totals_beyond_range_counted_as_zero"], 0);
  mpq_class groups = 0;
  for (std::size_t g = 0; g < 3; ++g) groups += expected_.groups[0][g];
  EXPECT_TRUE(groups - expected_.totals[0] == 299999997);
}

// When the report was made and when the books were last written.
TEST_F(ReportForms, TheHeadlineSaysWhenTheReportWasMadeAndTheBooksChanged) {
  struct stat key {};
  struct stat age {};
  ASSERT_EQ(::stat((base() + ".KEY").c_str(), &key), 0);
  ASSERT_EQ(::stat((base() + ".AGE").c_str(), &age), 0);
  const std::time_t changed = std::max(key.st_mtim.tv_sec, age.st_mtim.tv_sec);
  std::tm utc{};
  ::gmtime_r(&changed, &utc);
  std::array<char, 32> text{};
  ASSERT_GT(std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &utc), 0u);
  const std::time_t before = std::time(nullptr);
  const Json json = Json::parse(report({"--json"}).out);
  EXPECT_EQ(json["books_changed_at"], text.data());
  std::tm made{};
  std::istringstream in(json["made_at"].get<std::string>());
  in >> std::get_time(&made, "%Y-%m-%d %H:%M:%S");
  ASSERT_FALSE(in.fail()) << json["made_at"];
  const std::time_t madeAt = ::timegm(&made);
  EXPECT_GE(madeAt, before);
  EXPECT_LE(madeAt, std::time(nullptr));
  EXPECT_NE(report({}).out.find(std::string("; the books last changed ") + text.data() + "\n"),
            std::string::npos);
}

// Books whose last write the host cannot tell (a file system that keeps no
// times): each form says so rather than give a time.
TEST(ReportTimes, BooksLastWrittenAtATimeNotKnownAreSaidToBe) {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 2,
                           .bucketCountText = " 3",
                           .periodText = " 1",
                           .flagText = "U"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  books.addAccount(3);
  books.addBucketTexts({"5", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  const acctset::AgingReport report =
      acctset::agingReport(books.set(), acctset::setName("books/ACME"));
  ASSERT_FALSE(report.booksChangedAt.has_value());
  EXPECT_NE(acctset::reportText(report, {}).find("; the books last changed at a time not known\n"),
            std::string::npos);
  EXPECT_NE(acctset::reportHtml(report, {})
                .find("<span id=\"books-changed-at\">at a time not known</span>"),
            std::string::npos);
  EXPECT_TRUE(Json::parse(acctset::reportJson(report, {})).at("books_changed_at").is_null());
}

// -o writes any form, by its name's extension or as -O names it, replacing the
// file by a new one; a name of no known form is refused and nothing is written.
TEST_F(ReportForms, AFormWrittenToAFileAsItsNameSays) {
  const std::string csv = report({"--csv"}).out;
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* starts;
  };
  const Case cases[] = {
      {"r.csv", {}, "record,key,name,"},
      {"r.json", {}, "{\n"},
      {"r.txt", {}, "Aging report of "},
      {"r.html", {}, "<!DOCTYPE html>"},
      {"r.out", {"-O", "csv"}, "record,key,name,"},
      {"r.csv", {"-O", "json"}, "{\n"},
      {"r.text", {}, "Aging report of "},
      {"r.html", {"-O", "txt"}, "Aging report of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.options.empty() ? "" : c.options[1]));
    const std::filesystem::path file = dir_ / c.file;
    writeText(file, "old");
    std::vector<std::string> options = {"-o", file.string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const AcctsetResult written = report(options);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string bytes = readText(file);
    EXPECT_EQ(bytes.rfind(c.starts, 0), 0u) << bytes.substr(0, 80);
    if (std::string(c.starts).starts_with("record")) {
      EXPECT_EQ(bytes, csv);
    }
  }
  EXPECT_EQ(filesIn(dir_.path()).size(), 8u);  // the set's two files and six written

  // A name of no known form, none at all, or one whose directory alone has a dot.
  std::filesystem::create_directory(dir_ / "v1.csv");
  for (const char* name : {"r.pdf", "report", "v1.csv/report"}) {
    SCOPED_TRACE(name);
    const AcctsetResult refused = report({"-o", (dir_ / name).string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(
        refused.err.find(std::string(name) + ": the form of the report is not known from its name"),
        std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / name));
  }
}

// Many findings of one kind: a count, the first ten, and where to see them all.
TEST(ReportFindings, ManyOfAKindAreSummedUp) {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 4,
                           .bucketCountText = " 5",
                           .periodText = " 1",
                           .flagText = "U"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  for (std::int16_t bucket = 3; bucket <= 5; ++bucket) {
    books.addAccount(bucket);
    books.addBucketTexts({".004", ".004", ".004", ".004", ".004", ".004", ".004", ".004", ".004",
                          "200000000", "1", "2"});
  }
  TempDir dir;
  writeSet(dir.path(), "MANY", books.set());
  const std::string base = (dir / "MANY").string();
  const AcctsetResult result = runAcctset({"report", base});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("\ncheck finds 0 errors and 30 warnings (What check finds, below)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nwarning: 27 findings of an amount within +-0.01\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  ... and 17 more\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nwarning: 3 findings of an amount beyond +-100000000\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nacctset check " + base + " lists all 30\n"), std::string::npos) << out;
  std::size_t shown = 0;
  for (std::size_t at = out.find("is a non-zero amount within"); at != std::string::npos;
       at = out.find("is a non-zero amount within", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 10u);

  // The page, the same.
  const std::string page = (dir / "many.html").string();
  ASSERT_EQ(runAcctset({"report", base, "--html", page}).status, 0);
  const std::string html = readText(page);
  EXPECT_NE(html.find("<h3>Warning: 27 findings of an amount within +-0.01</h3>\n"),
            std::string::npos);
  EXPECT_NE(html.find("\n<li>... and 17 more\n</ul>\n"), std::string::npos);
  EXPECT_NE(html.find("<h3>Warning: 3 findings of an amount beyond +-100000000</h3>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<p><code>acctset check " + base + "</code> lists all 30.</p>\n"),
            std::string::npos);
  std::size_t listed = 0;
  for (std::size_t at = html.find("is a non-zero amount within"); at != std::string::npos;
       at = html.find("is a non-zero amount within", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 10u);
}

// The page sums the findings up as check finds them, which is not the order check
// lists them in: accounts sharing a bucket record are found by bucket record, here
// the reverse of their records, and a period total beyond the range last of all,
// although record 2's comes first in the list. Each kind's first ten and the kinds'
// order are those of check's own list.
TEST(ReportFindings, TheFirstOfEachKindAreTheFirstCheckLists) {
  constexpr std::int16_t kPairs = 12;
  constexpr std::int16_t kBuckets = kPairs + 3;
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = static_cast<std::int16_t>(2 * kPairs + 2),
                           .bucketCountText = " " + std::to_string(kBuckets),
                           .periodText = " 1",
                           .flagText = "U"});
  // Record 2 on bucket record 3, whose current period adds up beyond the range;
  // records 3 and 4 share the last bucket record, 5 and 6 the one before, ...
  books.addAccount(3);
  for (std::int16_t pair = 0; pair < kPairs; ++pair) {
    books.addAccount(static_cast<std::int16_t>(kBuckets - pair));
    books.addAccount(static_cast<std::int16_t>(kBuckets - pair));
  }
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  books.addBucketTexts(
      {"99999999", "0", "0", "0", "99999999", "0", "0", "0", "99999999", "0", "0", "0"});
  for (std::int16_t bucket = 4; bucket <= kBuckets; ++bucket) {
    books.addBucketTexts({"1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  }
  TempDir dir;
  writeSet(dir.path(), "SHARE", books.set());
  const std::string base = (dir / "SHARE").string();
  const AcctsetResult check = runAcctset({"check", base});
  ASSERT_EQ(check.status, 0) << check.err;
  const AcctsetResult page = runAcctset({"report", "--html", (dir / "page.html").string(), base});
  ASSERT_EQ(page.status, 0) << page.err;

  // check's list, line by line, by kind in the order it first meets them.
  struct Kind {
    std::string heading;
    std::vector<std::string> lines;
  };
  std::vector<Kind> listed;
  std::istringstream lines(check.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string kind = line.find("is shared by KEY records") != std::string::npos
                                 ? "a shared bucket record"
                                 : "a period total beyond +-100000000";
    auto at = std::find_if(listed.begin(), listed.end(),
                           [&](const Kind& k) { return k.heading.ends_with(" of " + kind); });
    if (at == listed.end()) at = listed.insert(listed.end(), {" of " + kind, {}});
    at->lines.push_back(line);
  }
  ASSERT_EQ(listed.size(), 2u) << check.out;
  EXPECT_EQ(listed[0].heading, " of a period total beyond +-100000000") << check.out;
  EXPECT_EQ(listed[0].lines.size(), 1u);
  EXPECT_EQ(listed[1].lines.size(), static_cast<std::size_t>(kPairs));

  // The page: each kind's heading, then its first ten lines.
  const std::string html = readText(dir / "page.html");
  std::size_t from = html.find("<section id=\"findings\">");
  ASSERT_NE(from, std::string::npos);
  for (const Kind& kind : listed) {
    const std::size_t count = kind.lines.size();
    const std::string heading = "<h3>Warning: " + std::to_string(count) +
                                (count == 1 ? " finding" : " findings") + kind.heading +
                                "</h3>\n<ul class=\"findings\">\n";
    const std::size_t at = html.find(heading, from);
    ASSERT_NE(at, std::string::npos) << heading << "\nafter " << from << " in\n"
                                     << html.substr(html.find("<section id=\"findings\">"));
    from = at + heading.size();
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 10); ++i) {
      const std::string item = "<li>" + kind.lines[i] + "\n";
      EXPECT_EQ(html.compare(from, item.size(), item), 0)
          << "expected " << item << "found " << html.substr(from, 200);
      from += item.size();
    }
    const std::string end =
        count > 10 ? "<li>... and " + std::to_string(count - 10) + " more\n</ul>\n" : "</ul>\n";
    EXPECT_EQ(html.compare(from, end.size(), end), 0) << html.substr(from, 200);
  }
}

}  // namespace
}  // namespace closeout::testing
