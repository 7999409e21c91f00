// acctset report of sets with odd figures and odd texts: every amount in one
// group of one period, amounts the roll-up counts as zero, the largest amounts a
// set holds, texts of control bytes and markup. The figures against exact
// arithmetic over the roll-up's rules (support/expected_aging.h); the texts as a
// reader must see them, in the terminal's text and in the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "acctset/acctset_support.h"
#include "report/figures.h"
#include "report/forms.h"
#include "set_files.h"
#include "support/account_set.h"
#include "support/allocation_failure.h"
#include "support/expected_aging.h"

namespace closeout::testing {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 12> kZeros = {"0", "0", "0", "0", "0", "0",
                                                     "0", "0", "0", "0", "0", "0"};

const char* const kPeriodRows[] = {"current ", "1 period back ", "2 periods back ",
                                   "3 periods back "};

// The line of the text that starts with `start`, without its line end.
std::string lineStarting(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The words of a line, split at blanks.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Twelve amounts, `amount` in the slot of group g (1..3) and period p (1..4).
std::array<std::string_view, 12> oneSlot(int group, int period, std::string_view amount) {
  std::array<std::string_view, 12> amounts{};
  for (std::string_view& a : amounts) a = "0";
  amounts[static_cast<std::size_t>((group - 1) * 4 + period - 1)] = amount;
  return amounts;
}

class ReportOddFigures : public ::testing::Test {
 protected:
  AcctsetResult report(const AccountSet& set, std::vector<std::string> options = {}) {
    writeSet(dir_.path(), "ODD", set);
    options.insert(options.begin(), {"report", (dir_ / "ODD").string()});
    return runAcctset(options);
  }
  TempDir dir_;
};

// Each summary row holds its period's three group sums and its total as exact
// arithmetic gives them, rounded to cents; the bar ends the row, one character
// at least for a total that is not zero, none for zero.
void expectSummary(const std::string& out, const ExpectedAging& expected) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string line = lineStarting(out, kPeriodRows[i]);
    ASSERT_NE(line, "") << kPeriodRows[i] << "\n" << out;
    std::vector<std::string> cells = words(line);
    const bool hasBar = cells.back().find_first_not_of('#') == std::string::npos ||
                        cells.back().find_first_not_of('=') == std::string::npos;
    EXPECT_EQ(hasBar, expected.totals[i] != 0) << line;
    if (hasBar) {
      EXPECT_EQ(cells.back()[0], expected.totals[i] < 0 ? '=' : '#') << line;
      cells.pop_back();
    }
    ASSERT_GE(cells.size(), 4u) << line;
    const std::vector<std::string> figures(cells.end() - 4, cells.end());
    EXPECT_EQ(figures, (std::vector<std::string>{
                           shownCents(expected.groups[i][0]), shownCents(expected.groups[i][1]),
                           shownCents(expected.groups[i][2]), shownCents(expected.totals[i])}))
        << line;
    EXPECT_EQ(cells[cells.size() - 5], std::to_string(expected.periods[i])) << line;
  }
  const std::vector<std::string> all = words(lineStarting(out, "all four periods"));
  ASSERT_GE(all.size(), 4u) << out;
  EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
            (std::vector<std::string>{
                shownCents(expected.allGroups[0]), shownCents(expected.allGroups[1]),
                shownCents(expected.allGroups[2]), shownCents(expected.balance)}))
      << out;
  EXPECT_NE(out.find("\nBalance of all four periods " + shownCents(expected.balance) + "\n"),
            std::string::npos)
      << out;
}

TEST_F(ReportOddFigures, SummariesOfSetsWithAmountsInOnePlaceOrCountedAsZeroOrAtTheLimit) {
  struct Case {
    const char* name;
    const char* period;                                     // the AGE header's current period
    int current;                                            // the period the roll-up uses
    std::vector<std::array<std::string_view, 12>> buckets;  // of the accounts, one each
  };
  const std::array<std::string_view, 12> largest = {
      "99999999.99", "99999999.99", "99999999.99", "99999999.99", "99999999.99", "99999999.99",
      "99999999.99", "99999999.99", "99999999.99", "99999999.99", "99999999.99", "99999999.99"};
  const Case cases[] = {
      {"every amount in group 1 of the current period",
       " 2",
       2,
       {oneSlot(1, 2, "1250.5"), oneSlot(1, 2, "0.25"), oneSlot(1, 2, "-7")}},
      {"every amount in group 3 of the oldest period",
       " 4",
       4,
       {oneSlot(3, 1, "12.5"), oneSlot(3, 1, "1000000"), oneSlot(3, 1, "0.125")}},
      {"every amount in group 2, one period back, below zero",
       " 1",
       1,
       {oneSlot(2, 4, "-0.015"), oneSlot(2, 4, "-33333.335")}},
      {"amounts the roll-up counts as zero, and a current period read as 0",
       " 0",
       1,
       {{"100000001", "-100000001", "0.009", "-0.009", "0.0001", "1E+30", "-1E+30", "0.01", "-0.01",
         "0.005", "-100000000.5", "100000000.01"}}},
      {"the largest amounts, eight accounts of twelve", " 3", 3,
       std::vector<std::array<std::string_view, 12>>(8, largest)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountSetBuilder books({.keyHeaderText = " 1",
                             .indexRecordCount = static_cast<std::int16_t>(c.buckets.size() + 1),
                             .bucketCountText = std::to_string(c.buckets.size() + 2),
                             .periodText = c.period,
                             .flagText = "U"});
    books.addBucketTexts(kZeros);
    for (std::size_t i = 0; i < c.buckets.size(); ++i) {
      books.addAccount(static_cast<std::int16_t>(i + 3));
      books.addBucketTexts(c.buckets[i]);
    }
    const ExpectedAging expected = expectedAging(books.set(), c.current);
    const AcctsetResult result = report(books.set(), {"--top", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nCurrent period " + std::to_string(c.current) + " "),
              std::string::npos)
        << result.out;
    expectSummary(result.out, expected);
    // The accounts' balances, and how many owe since each period back.
    std::array<std::size_t, 4> ages{};
    for (const ExpectedAccount& account : expected.accounts) {
      ++ages[static_cast<std::size_t>(account.age)];
      EXPECT_NE(result.out.find(" " + std::to_string(account.record) + " "), std::string::npos);
      EXPECT_NE(result.out.find(" " + shownCents(account.balance) + "\n"), std::string::npos)
          << shownCents(account.balance) << "\n"
          << result.out;
    }
    for (std::size_t age = 1; age < 4; ++age) {
      const std::vector<std::string> row =
          words(lineStarting(result.out, std::to_string(age) + " back "));
      ASSERT_GE(row.size(), 3u) << result.out;
      EXPECT_EQ(row[2], std::to_string(ages[age])) << row[0] << "\n" << result.out;
    }
  }
}

// Totals the roll-up counts as zero, by period: each form counts them, and the
// text and the page say why the groups then add up to more or less than the
// total, one line a period that has any, in the singular for one account.
TEST_F(ReportOddFigures, TotalsCountedAsZeroAreCountedAndExplainedInEachForm) {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 7,
                           .bucketCountText = " 8",
                           .periodText = " 4",
                           .flagText = "U"});
  books.addBucketTexts(kZeros);
  // Slots by group (rows) and period (columns 1 to 4). Amounts each within
  // +-1E8 whose period adds up beyond it, and amounts beyond +-0.01 whose
  // period adds up within it.
  const std::array<std::string_view, 12> accounts[] = {
      {"0", "0", "40000000", "10", "0", "0", "40000000", "0", "0", "0", "40000000", "0"},
      {"0", "0", "0.5", "0", "0", "0", "-0.495", "0", "0", "0", "0", "0"},
      {"0", "0.25", "0", "0", "0", "-0.245", "0", "0", "0", "0", "0", "0"},
      {"0", "1", "0", "0", "0", "0", "0", "0", "0", "-0.995", "0", "0"},
      {"-40000000", "0", "0", "0", "-40000000", "0", "0", "0", "-40000000", "0", "0", "0"},
      {"50000000", "0", "0", "0", "0", "0", "0", "0", "60000000", "0", "0", "0"},
  };
  for (std::size_t i = 0; i < std::size(accounts); ++i) {
    books.addAccount(static_cast<std::int16_t>(i + 3));
    books.addBucketTexts(accounts[i]);
  }
  // Current first: period 4, then 3, 2 and 1 back. {beyond +-1E8, within +-0.01}.
  const std::array<std::array<int, 2>, 4> counted = {{{0, 0}, {1, 1}, {0, 2}, {2, 0}}};
  const std::string why =
      ": the roll-up counts them as zero, so the groups add up to more or less than the total";
  const std::string explained[] = {
      "In 1 period back (period 3) the totals of 1 account add up beyond +-100000000 and of 1 "
      "account to a non-zero sum within +-0.01" +
          why,
      "In 2 periods back (period 2) the totals of 2 accounts add up to a non-zero sum within "
      "+-0.01" +
          why,
      "In 3 periods back (period 1) the totals of 2 accounts add up beyond +-100000000" + why};
  const std::string listed[] = {
      "<li>1 period back (period 3): 1 account whose amounts add up beyond +-100000000; 1 "
      "account whose amounts add up to a non-zero sum within +-0.01</li>",
      std::string("<li>2 periods back (period 2): 2 accounts whose amounts add up to a non-zero ") +
          "sum within +-0.01</li>",
      "<li>3 periods back (period 1): 2 accounts whose amounts add up beyond +-100000000</li>"};

  const AcctsetResult text = report(books.set(), {"--top", "0"});
  ASSERT_EQ(text.status, 0) << text.err;
  std::string joined = text.out;
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  for (const std::string& line : explained) EXPECT_NE(joined.find(line), std::string::npos) << line;
  EXPECT_EQ(joined.find("In current"), std::string::npos) << text.out;
  expectSummary(text.out, expectedAging(books.set(), 4));

  const AcctsetResult json = report(books.set(), {"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json periods = nlohmann::json::parse(json.out).at("periods");
  ASSERT_EQ(periods.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(periods[i].at("period"), 4 - static_cast<int>(i));
    EXPECT_EQ(periods[i].at("totals_beyond_range_counted_as_zero"), counted[i][0]) << i;
    EXPECT_EQ(periods[i].at("totals_near_zero_counted_as_zero"), counted[i][1]) << i;
  }

  const std::string page = (dir_ / "counted.html").string();
  ASSERT_EQ(report(books.set(), {"--html", page}).status, 0);
  const std::string shown = readText(page);
  for (const std::string& item : listed) EXPECT_NE(shown.find(item), std::string::npos) << item;
  EXPECT_EQ(shown.find("<li>current"), std::string::npos);
}

// The largest amounts make the summary's table wider than 80 columns leave room
// for a whole bar: the bars are then five characters at the most, the largest
// total's five.
TEST_F(ReportOddFigures, GroupsTooWideForTheTerminalGetTheNarrowestBars) {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 9,
                           .bucketCountText = " 10",
                           .periodText = " 1",
                           .flagText = "U"});
  books.addBucketTexts(kZeros);
  for (std::int16_t bucket = 3; bucket <= 10; ++bucket) {
    books.addAccount(bucket);
    // Period 1 holds the largest total an account's period can hold (a larger
    // one is counted as zero), period 2 a tenth of it, below zero.
    books.addBucketTexts({"33333333.33", "-3333333.333", "0", "0", "33333333.33", "-3333333.333",
                          "0", "0", "33333333.33", "-3333333.333", "0", "0"});
  }
  const ExpectedAging expected = expectedAging(books.set(), 1);
  const AcctsetResult result = report(books.set(), {"--top", "3"});
  ASSERT_EQ(result.status, 0) << result.err;
  expectSummary(result.out, expected);
  const std::string current = lineStarting(result.out, kPeriodRows[0]);
  EXPECT_EQ(current.substr(current.size() - 6), " #####") << current;
  EXPECT_GT(current.size(), 80u) << current;
  // A tenth of five characters rounds to none: one is the least a total has.
  const std::string older = lineStarting(result.out, kPeriodRows[3]);
  EXPECT_EQ(older.substr(older.size() - 2), " =") << older;
  EXPECT_NE(result.out.find("Largest balances: 3 of 8 accounts (--top 0 shows all)\n"),
            std::string::npos)
      << result.out;
}

// A text as the report shows it to a reader: printable bytes as they are, a
// backslash doubled, any other byte as \x and two hex digits.
std::string readable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  return text;
}

// The HTML form of a text: &, <, > and " as entities.
std::string html(std::string_view text) {
  const std::map<char, std::string_view> entities = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
  std::string out;
  for (const char c : text) {
    const auto entity = entities.find(c);
    if (entity == entities.end()) {
      out += c;
    } else {
      out += entity->second;
    }
  }
  return out;
}

struct OddText {
  std::string key;
  std::string account;
  std::int16_t bucket;
};

const OddText kOddTexts[] = {
    {std::string("\x01\x02\x7f\xff\\\x1b[2J\x00"sv), "<script>alert(1)</script>&\"x\"", 3},
    {"A&B<C>D\"E\"", std::string("\xe2\x82\xac \x80\x9f\xa0\xfe\x0d\x0a\x09 tab\\n"sv), 4},
    {std::string(12, '\x07'), std::string(32, '\xc3'), 1},
    {"\\\\\\\\\\\\", "</td></tr></table><!--", 0},
};

AccountSet oddTextSet() {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 5,
                           .bucketCountText = " 4",
                           .periodText = " 1",
                           .flagText = "U"});
  books.addBucketTexts(kZeros);
  books.addBucketTexts(oneSlot(1, 1, "10"));
  books.addBucketTexts(oneSlot(2, 3, "-20"));
  for (const OddText& text : kOddTexts) books.addAccount(text.bucket);
  AccountSet set = books.set();
  for (std::size_t i = 0; i < std::size(kOddTexts); ++i) {
    set.key.records[i].keyText = FieldBytes<12>::leftJustified(kOddTexts[i].key);
    set.key.records[i].accountText = FieldBytes<32>::leftJustified(kOddTexts[i].account);
  }
  return set;
}

// The texts that hold control bytes, bytes from 0x7F on and markup: the text
// report writes none of those bytes to the terminal, the page none of its own
// markup from them; the bytes can be read back from either.
TEST_F(ReportOddFigures, TextsOfControlBytesAndMarkupReachTheReaderAsText) {
  const AccountSet set = oddTextSet();
  const AcctsetResult text = report(set, {"--top", "0", "--wide"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char c : text.out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
  }
  const std::string page = (dir_ / "odd.html").string();
  ASSERT_EQ(report(set, {"--html", page}).status, 0);
  const std::string shown = readText(page);
  EXPECT_EQ(shown.find("<script>alert"), std::string::npos);
  EXPECT_EQ(shown.find("</td></tr></table><!--"), std::string::npos);
  for (const OddText& odd : kOddTexts) {
    // Trailing blanks are not part of a text.
    const std::string key = readable(odd.key.substr(0, odd.key.find_last_not_of(' ') + 1));
    const std::string account = readable(odd.account.substr(0, 32));
    EXPECT_NE(text.out.find(key), std::string::npos) << key << "\n" << text.out;
    EXPECT_NE(text.out.find(account), std::string::npos) << account << "\n" << text.out;
    EXPECT_NE(shown.find("<td>" + html(key) + "<td>" + html(account)), std::string::npos)
        << html(key);
  }
  EXPECT_NE(text.out.find("\nAccounts that take no part (bucket record below 3):\n"),
            std::string::npos)
      << text.out;
}

// A set whose name needs escaping: the page's title and headline show it as text.
TEST_F(ReportOddFigures, ASetNameOfMarkupIsTextOnThePage) {
  const std::filesystem::path folder = dir_ / "<i>A&B \"books\" <!--";
  std::filesystem::create_directory(folder);
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 2,
                           .bucketCountText = " 3",
                           .periodText = " 1",
                           .flagText = "I"});
  books.addBucketTexts(kZeros);
  books.addAccount(3);
  books.addBucketTexts(oneSlot(1, 1, "5"));
  writeSet(folder, "ODD", books.set());
  const std::string page = (dir_ / "name.html").string();
  const AcctsetResult result = runAcctset({"report", (folder / "ODD").string(), "--html", page});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string shown = readText(page);
  const std::string name = html((folder / "ODD").string());
  EXPECT_NE(shown.find("<title>Aging report: " + name + "</title>"), std::string::npos) << name;
  EXPECT_NE(shown.find("<span id=\"set\">" + name + "</span>"), std::string::npos) << name;
  EXPECT_EQ(shown.find("<i>A&B"), std::string::npos);
}

// Memory running out while the report of those texts is built: every build that
// fails releases what it made, and the one that does not gives the whole text.
TEST_F(ReportOddFigures, MemoryRunningOutWhileTheTextsAreShownLeavesNothingBehind) {
  const AccountSet set = oddTextSet();
  const acctset::SetName name = acctset::setName("books/ODD");
  EXPECT_GT(
      failEachAllocation([&] { return acctset::reportText(acctset::agingReport(set, name), {}); }),
      0);
  EXPECT_GT(
      failEachAllocation([&] { return acctset::reportHtml(acctset::agingReport(set, name), {}); }),
      0);
}

}  // namespace
}  // namespace closeout::testing
