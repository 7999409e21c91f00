// preview against a real close-out: its output is what diff shows between the set
// before and after build/closeout, plus the run's own error line; it writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "acctset/acctset_support.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/process.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

AccountSetBuilder siteSet(std::string_view bucketCount, std::string_view period,
                          std::string_view flag) {
  AccountSetBuilder builder({.keyHeaderText = " 6",
                             .indexRecordCount = 6,
                             .bucketCountText = bucketCount,
                             .periodText = period,
                             .flagText = flag});
  for (int bucket : {3, 4, 2, 5, 3}) builder.addAccount(static_cast<std::int16_t>(bucket));
  builder.addBucketTexts({"9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9"});
  builder.addBucketTexts(
      {"100", "200.5", "-3", "4", "0.004", "6", "7", "8", "9", "10", "11", "12"});
  builder.addBucketTexts({"1E9", "-0.25", "0", "0", "1", "2", "3", "4", "-1", "-2", "-3", "-4"});
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  return builder;
}

struct Case {
  const char* name;
  const char* bucketCount;
  const char* period;
  const char* flag;
  bool fails;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The two failing rows differ from the first in one field each: a bucket count of 99999, or a
// period of 256.
const Case kCases[] = {
    {"CloseOutDue", " 5", " 2", "U", false},
    {"CloseOutDueInPeriod4", " 5", " 4", "U", false},
    {"NotDue", " 5", " 2", "I", false},
    {"EndsInErrorAtTheHeader", "99999", " 2", "U", true},
    {"EndsInErrorSelectingThePeriod", " 5", "256", "U", true},
};

// The line of the close-out's screen that holds its error report.
std::string errorLineOf(const std::string& screen) {
  const std::size_t at = screen.find("*** ERROR No.");
  if (at == std::string::npos) return "";
  // With no line end before the report, find_last_of gives npos, and adding 1 wraps it to 0, the
  // start of the screen.
  const std::size_t start = screen.find_last_of('\n', at) + 1;
  std::string line = screen.substr(start, screen.find_first_of("\r\n", at) - start);
  // Drops the blanks that pad the screen line, so that it can equal the preview's line.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

class Preview : public ::testing::TestWithParam<Case> {};

TEST_P(Preview, ShowsWhatTheCloseOutThenChanges) {
  const Case& c = GetParam();
  CloseOutSite site;
  site.put(siteSet(c.bucketCount, c.period, c.flag));
  const fs::path before = site.work() / "before";
  fs::create_directory(before);
  fs::copy_file(site.keyPath(), before / "ACME.KEY");
  fs::copy_file(site.agePath(), before / "ACME.AGE");
  // Listed after the copies are made, so that the "before" directory is in both listings.
  const std::vector<std::string> workFiles = filesIn(site.work());

  const AcctsetResult preview = runAcctset({"preview", (site.books() / "ACME").string()});
  EXPECT_EQ(preview.status, c.fails ? 1 : 0) << preview.err;
  // Even a run that ends in error leaves this empty: its error line is expected on standard
  // output, after the changes.
  EXPECT_EQ(preview.err, "");
  // Nothing written anywhere: the books, FILENAME and the marker file are as they were.
  EXPECT_EQ(readBytes(site.keyPath()), readBytes(before / "ACME.KEY"));
  EXPECT_EQ(readBytes(site.agePath()), readBytes(before / "ACME.AGE"));
  EXPECT_EQ(filesIn(site.work()), workFiles);
  EXPECT_EQ(filesIn(site.books()), (std::vector<std::string>{"ACME.AGE", "ACME.KEY"}));

  // Comes after the checks that the preview wrote nothing, since this run does change the books.
  const ProcessResult closeout = site.run();
  const AcctsetResult diff =
      runAcctset({"diff", (before / "ACME").string(), (site.books() / "ACME").string()});
  std::string expected = diff.out;
  if (c.fails) {
    const std::string line = errorLineOf(closeout.output);
    ASSERT_NE(line, "") << closeout.output;
    expected += line + "\n";
  } else {
    // Shows that the run left its record. When nothing is due, preview and diff are both empty and
    // would match even if the run had stopped early.
    EXPECT_NE(site.korvanRecord(), "") << closeout.output;
  }
  EXPECT_EQ(preview.out, expected);
  if (std::string(c.flag) == "U" && !c.fails) {
    EXPECT_NE(preview.out, "");
    EXPECT_NE(preview.out.find("AGE record 1, close-out flag: \"U       \" -> \"I       \""),
              std::string::npos)
        << preview.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Preview, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A set named without a directory is the set in the current directory: its
// preview is the one of the same set named by its path, and writes nothing there.
TEST(PreviewOutput, ASetInTheCurrentDirectoryPreviewsAsByItsPath) {
  // Takes the failing cases too, so exit status and error line must also agree between the two
  // ways of naming the set.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CloseOutSite site;
    site.put(siteSet(c.bucketCount, c.period, c.flag));
    const AcctsetResult byPath = runAcctset({"preview", (site.books() / "ACME").string()});
    const ProcessResult here = runProcess(ACCTSET_BINARY, {"preview", "ACME"}, site.books());
    EXPECT_EQ(here.status, byPath.status) << here.errors;
    EXPECT_EQ(here.errors, "");
    EXPECT_EQ(here.output, byPath.out);
    EXPECT_EQ(filesIn(site.books()), (std::vector<std::string>{"ACME.AGE", "ACME.KEY"}));
  }
}

TEST(PreviewOutput, NothingDueMeansNothingPrinted) {
  CloseOutSite site;
  site.put(siteSet(" 5", " 2", "I"));
  const AcctsetResult preview = runAcctset({"preview", (site.books() / "ACME").string()});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.out, "");
}

}  // namespace
}  // namespace closeout::testing
