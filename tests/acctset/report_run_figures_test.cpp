// The report's current-period column is what the real close-out writes: on sets
// of every shape the project builds, and on sets whose AGE file ends part way
// into a bucket record that accounts use, the period total each account's KEY
// record holds after a real run equals, record by record, the report's figure
// before it. show and check say how much of such a record the file holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "acctset/acctset_support.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/exact_number.h"
#include "support/sweep_books.h"

namespace closeout::testing {
namespace {

using Json = nlohmann::json;

// Amounts of many kinds in turn: cents, credits, noise below a cent, amounts
// beyond the plausible range and three that add up beyond it.
AccountSet mixedBooks(int accounts, std::string_view period) {
  static constexpr std::array<std::string_view, 9> kAmounts = {"310.25",    "-45.10",   "0.004",
                                                               "150000000", "99999999", "99999999",
                                                               "99999999",  "0.05",     "-0.05"};
  AccountSetBuilder builder({.keyHeaderText = " 1",
                             .indexRecordCount = static_cast<std::int16_t>(accounts + 1),
                             .bucketCountText = std::to_string(accounts + 2),
                             .periodText = period,
                             .flagText = "U"});
  for (int a = 0; a < accounts; ++a) builder.addAccount(static_cast<std::int16_t>(a + 3));
  std::size_t next = 0;
  for (int b = 2; b <= accounts + 2; ++b) {
    std::array<std::string_view, 12> amounts{};
    for (std::string_view& amount : amounts) amount = kAmounts[next++ % kAmounts.size()];
    builder.addBucketTexts(amounts);
  }
  return builder.set();
}

// The set with its AGE file cut `kept` bytes into its last bucket record, 6,
// which KEY records 3 and 4 point at as well as 5, its own account.
AccountSet endingPartWay(std::size_t kept) {
  AccountSet set = mixedBooks(4, " 2");
  const auto last = static_cast<std::int16_t>(set.age.records.size() + 1);
  set.key.records[1].bucketRecordNumber = last;
  set.key.records[2].bucketRecordNumber = last;
  // Every slot of it not zero, so that any cut changes some period's amounts.
  for (int slot = 1; slot <= 12; ++slot) {
    set.age.records.back().amount(slot) = amount(std::to_string(slot * 11) + ".5");
  }
  const AgeRecordBytes bytes = recordBytes(set.age.records.back());
  set.age.records.pop_back();
  set.age.tail.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
  set.age.length.reset();
  return set;
}

struct Books {
  std::string name;
  AccountSet set;
};

std::vector<Books> booksOfEveryShape() {
  std::vector<Books> books = {
      {"SweepBooks", sweepBooks().set()},
      {"PeriodOneBooks", periodOneBooks(40, 44).set()},
      {"OneAccount", oneAccountSet()},
      {"MixedAmountsPeriod3", mixedBooks(30, " 3")},
      {"MixedAmountsPeriod4", mixedBooks(30, " 4")},
      {"MixedAmountsPeriodBlank", mixedBooks(12, "")},
  };
  for (const std::size_t kept : {1U, 8U, 9U, 40U, 95U}) {
    books.push_back({"AgeEnds" + std::to_string(kept) + "BytesIntoARecord", endingPartWay(kept)});
  }
  return books;
}

void PrintTo(const Books& books, std::ostream* out) { *out << books.name; }

class ReportMatchesTheRun : public ::testing::TestWithParam<Books> {};

TEST_P(ReportMatchesTheRun, CurrentPeriodColumnIsWhatTheCloseOutWrites) {
  CloseOutSite site;
  writeSet(site.books(), "ACME", GetParam().set);
  const AcctsetResult report = runAcctset({"report", (site.books() / "ACME").string(), "--json"});
  ASSERT_EQ(report.status, 0) << report.err;
  const Json json = Json::parse(report.out);

  ASSERT_EQ(site.run().status, 0);
  const AccountSet after = readAccountSetIn(site.books(), "ACME");
  ASSERT_FALSE(json["accounts"].empty());
  for (const Json& account : json["accounts"]) {
    const auto record = account["record"].get<std::size_t>();
    const MbfDouble written = after.key.records.at(record - 2).periodTotal;
    const std::optional<mpq_class> reported =
        plainDecimalValue(account["periods"][0].get<std::string>());
    ASSERT_TRUE(reported) << account.dump();
    EXPECT_TRUE(*reported == exactValue(written))
        << "KEY record " << record << ": reported " << account["periods"][0] << ", written "
        << plainDecimal(exactValue(written));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReportMatchesTheRun, ::testing::ValuesIn(booksOfEveryShape()),
                         [](const auto& entry) { return entry.param.name; });

// The period total of the record the file ends in comes from the bytes there:
// with 40 bytes kept, slots 1 to 5 hold 11.5 .. 55.5 and the rest read as zero,
// so period 2 (slots 2, 6, 10) is 22.5 alone.
TEST(PartlyHeldBucketRecord, ShowAndCheckSayHowMuchTheFileHolds) {
  TempDir dir;
  writeSet(dir.path(), "CUT", endingPartWay(40));
  const std::string base = (dir / "CUT").string();

  const AcctsetResult shown = runAcctset({"show", base});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("(the AGE file holds 40 of the 96 bytes of bucket record 6: the "
                           "close-out reads zero bytes for the rest)"),
            std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("holds no bucket record"), std::string::npos) << shown.out;

  const AcctsetResult checked = runAcctset({"check", base});
  EXPECT_EQ(checked.status, 1) << checked.out;  // the bucket record count is beyond the file
  for (const char* record : {"record 3", "record 4", "record 5"}) {
    EXPECT_NE(checked.out.find(base + ".KEY: " + record +
                               ", bucket record number: warning: the AGE file holds 40 of the 96 "
                               "bytes of bucket record 6"),
              std::string::npos)
        << checked.out;
  }

  const AcctsetResult report = runAcctset({"report", base, "--json"});
  ASSERT_EQ(report.status, 0) << report.err;
  const Json json = Json::parse(report.out);
  for (const Json& account : json["accounts"]) {
    if (account["bucket_record"] != 6) continue;
    EXPECT_EQ(account["periods"][0], "22.5") << account.dump();
  }
}

}  // namespace
}  // namespace closeout::testing
