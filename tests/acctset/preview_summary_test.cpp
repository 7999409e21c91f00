// preview and diff say what they found: both end with one summary line, and
// --values leaves out the zeros rewritten as zeros while the summary still
// counts them. Against a real close-out, preview is diff of the books before
// and after, line for line, summary included, with and without --values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "support/case_names.h"
#include "support/close_out_site.h"
#include "support/sweep_books.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

struct Books {
  const char* label;
  std::function<void(const CloseOutSite&)> put;
  // The summary, worked out from the books' figures; "" when not pinned.
  std::string summary;
};

void PrintTo(const Books& c, std::ostream* out) { *out << c.label; }

const Books kBooks[] = {
    // The sample: 10 of its 12 accounts have amounts in period 2; period 3's
    // slots hold 19 amounts that are not zero, in 11 of the 13 bucket records;
    // its other 20 slots of period 3 and the two zero totals are zeros rewritten.
    {"Sample",
     [](const CloseOutSite& site) {
       const AcctsetResult made =
           runAcctset({"make", std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json",
                       (site.books() / "ACME").string()});
       ASSERT_EQ(made.status, 0) << made.err;
     },
     "10 period totals changed, 2 header fields changed, 11 bucket records cleared, 22 zeros "
     "rewritten as zeros (bytes only)\n"},
    // Accounts on KEY records 3 to 40 take a total of 6; each of the 49 bucket
    // records 2 to 50 has its slot 2 (5) cleared and slots 6 and 10 (zeros)
    // rewritten.
    {"PeriodOneBooks", [](const CloseOutSite& site) { site.put(periodOneBooks(40, 50)); },
     "38 period totals changed, 2 header fields changed, 49 bucket records cleared, 98 zeros "
     "rewritten as zeros (bytes only)\n"},
    {"SweepBooks", [](const CloseOutSite& site) { site.put(sweepBooks()); }, ""},
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PreviewSummary : public ::testing::TestWithParam<Books> {};

TEST_P(PreviewSummary, IsDiffOfARealCloseOutWithAndWithoutValues) {
  CloseOutSite site;
  GetParam().put(site);
  const fs::path before = site.work() / "before";
  fs::create_directory(before);
  fs::copy_file(site.keyPath(), before / "ACME.KEY");
  fs::copy_file(site.agePath(), before / "ACME.AGE");
  const std::string books = (site.books() / "ACME").string();
  const AcctsetResult preview = runAcctset({"preview", books});
  const AcctsetResult previewValues = runAcctset({"preview", "--values", books});
  ASSERT_EQ(preview.status, 0) << preview.err;
  ASSERT_EQ(previewValues.status, 0) << previewValues.err;

  const ProcessResult closeout = site.run();
  ASSERT_NE(site.korvanRecord(), "") << closeout.output;
  const AcctsetResult diff = runAcctset({"diff", (before / "ACME").string(), books});
  const AcctsetResult diffValues =
      runAcctset({"diff", "--values", (before / "ACME").string(), books});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(preview.out, diff.out);
  EXPECT_EQ(previewValues.out, diffValues.out);

  // --values leaves out exactly the lines of a number shown twice by its bytes,
  // and ends with the same summary.
  const std::vector<std::string> all = linesOf(diff.out);
  const std::vector<std::string> values = linesOf(diffValues.out);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(values.back(), all.back());
  std::vector<std::string> kept;
  std::size_t zeros = 0;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const std::string& line = all[i];
    const bool rewritten = line.find(": 0 (hex ") != std::string::npos &&
                           line.find(" -> 0 (hex ") != std::string::npos;
    zeros += rewritten ? 1 : 0;
    if (!rewritten) kept.push_back(line);
  }
  kept.push_back(all.back());
  EXPECT_EQ(values, kept);
  EXPECT_NE(all.back().find(std::to_string(zeros) + " zero"), std::string::npos) << all.back();
  if (!GetParam().summary.empty()) {
    EXPECT_EQ(all.back() + "\n", GetParam().summary);
  }

  // As JSON, one element a change line, and --values leaves out the same ones.
  const AcctsetResult json = runAcctset({"diff", "--json", (before / "ACME").string(), books});
  const AcctsetResult jsonValues =
      runAcctset({"diff", "--json", "--values", (before / "ACME").string(), books});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(jsonValues.status, 1);
  EXPECT_EQ(nlohmann::json::parse(json.out).size(), all.size() - 1);
  EXPECT_EQ(nlohmann::json::parse(jsonValues.out).size(), kept.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Books, PreviewSummary, ::testing::ValuesIn(kBooks), support::ByLabel{});

}  // namespace
}  // namespace closeout::testing
