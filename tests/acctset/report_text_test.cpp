// acctset report's text and page for the sets at the edges: no account at all, no
// close-out due, every total below zero, nothing for check to find.
#include <gtest/gtest.h>

#include <cmath>

#include "acctset/acctset_support.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

// The line of the text that starts with `start`, without its line end.
std::string lineStarting(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

const char* const kPeriodRows[] = {"current ", "1 period back ", "2 periods back ",
                                   "3 periods back "};

class ReportTextTest : public ::testing::Test {
 protected:
  AcctsetResult report(const AccountSetBuilder& books) {
    writeSet(dir_.path(), "EDGE", books.set());
    return runAcctset({"report", (dir_ / "EDGE").string()});
  }
  TempDir dir_;
};

TEST_F(ReportTextTest, ASetWithoutAccountsHasNoBarsNoTablesAndAFlatChart) {
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = 1,
                           .bucketCountText = " 2",
                           .periodText = " 2",
                           .flagText = "I"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  const AcctsetResult result = report(books);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("; no close-out is due\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n0 accounts take part, 0 take no part"), std::string::npos) << out;
  for (const char* row : kPeriodRows) {
    const std::string line = lineStarting(out, row);
    ASSERT_NE(line, "") << row << "\n" << out;
    // A total of zero has no bar.
    EXPECT_EQ(line.find_first_of("#="), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5), " 0.00") << line;
  }
  EXPECT_NE(out.find("\n(bars: # a total above zero, scaled to the largest)\n"), std::string::npos)
      << out;
  // No account: the count alone, then check's findings.
  EXPECT_NE(out.find("\nLargest balances: 0 of 0 accounts\n\nWhat check finds:\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("take no part (bucket record below 3):"), std::string::npos) << out;

  // Its page: every bar of the chart (a total and three groups for each period)
  // has no height and stands on the one zero line; no coordinate is undefined.
  const std::string page = (dir_ / "edge.html").string();
  const AcctsetResult html = runAcctset({"report", (dir_ / "EDGE").string(), "--html", page});
  ASSERT_EQ(html.status, 0) << html.err;
  const std::string text = readText(page);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf\""), std::string::npos);
  std::size_t bars = 0;
  std::string zeroLine;
  for (std::size_t at = text.find("<rect class=\"bar\""); at != std::string::npos;
       at = text.find("<rect class=\"bar\"", at + 1)) {
    const std::string rect = text.substr(at, text.find('>', at) - at);
    ++bars;
    EXPECT_NE(rect.find(" height=\"0.00\""), std::string::npos) << rect;
    const std::size_t y = rect.find(" y=\"");
    ASSERT_NE(y, std::string::npos) << rect;
    const std::string yText = rect.substr(y, rect.find('"', y + 4) - y);
    if (zeroLine.empty()) zeroLine = yText;
    EXPECT_EQ(yText, zeroLine) << rect;
  }
  EXPECT_EQ(bars, 16u);
}

TEST_F(ReportTextTest, TotalsBelowZeroHaveTheirOwnBarAndACleanSetHasNoFindings) {
  AccountSetBuilder books({.keyHeaderText = " 2",
                           .indexRecordCount = 2,
                           .bucketCountText = " 3",
                           .periodText = " 3",
                           .flagText = "U"});
  books.addAccount(3);
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  // Period p holds -p in each of its three groups: totals -3, -6, -9 and -12.
  books.addBucketTexts({"-1", "-2", "-3", "-4", "-1", "-2", "-3", "-4", "-1", "-2", "-3", "-4"});
  const AcctsetResult result = report(books);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("; a close-out is due\n"), std::string::npos) << out;
  // Current period 3, then 2, 1 and 4 back. The largest total, -12, has the
  // widest bar the 80 columns leave; the others are its share of that width,
  // rounded to whole characters.
  const struct {
    const char* row;
    const char* total;
    double magnitude;
  } rows[] = {{kPeriodRows[0], "-9.00", 9},
              {kPeriodRows[1], "-6.00", 6},
              {kPeriodRows[2], "-3.00", 3},
              {kPeriodRows[3], "-12.00", 12}};
  const std::string widest = lineStarting(out, kPeriodRows[3]);
  ASSERT_NE(widest, "") << out;
  const std::size_t width = widest.size() - widest.find_last_not_of('=') - 1;
  ASSERT_GE(width, 5u) << widest;
  for (const auto& row : rows) {
    const std::string line = lineStarting(out, row.row);
    ASSERT_NE(line, "") << row.row << "\n" << out;
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.find(std::string(" ") + row.total + " "), std::string::npos) << line;
    // The bar ends the line.
    const auto bar =
        static_cast<std::size_t>(std::lround(static_cast<double>(width) * row.magnitude / 12.0));
    ASSERT_GT(line.size(), bar);
    EXPECT_EQ(line.substr(line.size() - bar - 1), " " + std::string(bar, '=')) << line;
    EXPECT_EQ(line.find('#'), std::string::npos) << line;
  }
  EXPECT_NE(out.find("\n(bars: # a total above zero, = below zero, scaled to the largest)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nLargest balances: 1 of 1 accounts\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - std::string("\nWhat check finds: nothing\n").size()),
            "\nWhat check finds: nothing\n")
      << out;
}

}  // namespace
}  // namespace closeout::testing
