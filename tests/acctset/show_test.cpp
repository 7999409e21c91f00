// show, diff and export --csv on real files; the pager only on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "acctset/acctset_support.h"
#include "support/account_set.h"
#include "support/exact_number.h"
#include "support/process.h"
#include "support/terminal_process.h"
#include "support/tmux_session.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

// Builds a set with four AGE records: the header is record 1, so the three bucket rows become
// records 2, 3 and 4. The first account points at record 3, which holds the varied amounts, the
// second at record 2, and nothing points at record 4. The tests' expected record numbers, slots
// and texts all follow from these calls, so their order matters.
AccountSet smallSet() {
  AccountSetBuilder builder({.keyHeaderText = " 3",
                             .indexRecordCount = 3,
                             .bucketCountText = " 4",
                             .periodText = " 3",
                             .flagText = "U"});
  builder.addAccount(3);
  builder.addAccount(2);
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  // Twelve slots, four periods for each of three groups: slot = (group - 1) * 4 + period. Thus
  // 19.99, the tenth, is group 3, period 2.
  builder.addBucketTexts(
      {"1250.5", "0.1", "-45", "12", "88.1", "7.5", "0", "0", "1000", "19.99", "-5", "1E20"});
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  AccountSet set = builder.set();
  // Index 0 is KEY record 2, because the header takes record 1.
  set.key.records[0].keyText = FieldBytes<12>::leftJustified("1001");
  // The comma and the quotes make the CSV export quote this field and double its inner quotes.
  set.key.records[0].accountText = FieldBytes<32>::leftJustified("Smith, \"Jones\" & Co");
  set.key.records[0].periodTotal = amount("-17.25");
  return set;
}

// Each test gets its own temporary directory with a fresh ACME set, so a test may write further
// sets there without touching another's.
class ShowFixture : public ::testing::Test {
 protected:
  // dir_ is declared below but is already constructed when this body runs, since members are
  // initialised before the constructor's body.
  ShowFixture() { writeSet(dir_.path(), "ACME", smallSet()); }
  // The path without .KEY or .AGE: the program takes a set by its base and finds both files from
  // it.
  std::string set() const { return (dir_ / "ACME").string(); }

  TempDir dir_;
};

TEST_F(ShowFixture, ShowsHeadersAccountsAndTheirAmountsByGroupAndPeriod) {
  const AcctsetResult shown = runAcctset({"show", set()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string& out = shown.out;
  EXPECT_NE(out.find("KEY header: index record count 3"), std::string::npos) << out;
  // The header's text fields are shown at their full stored width of eight, padding included, with
  // the number read from them beside it.
  EXPECT_NE(out.find("current period \" 3      \" (reads 3), close-out flag \"U       \" (a "
                     "close-out is due)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("record 2  key text \"1001        \""), std::string::npos) << out;
  EXPECT_NE(out.find("period total -17.25"), std::string::npos) << out;
  // The amounts as the suite prints doubles, periods across and the third marked.
  EXPECT_NE(out.find("      period 1      period 2      period 3*     period 4\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  group 1      1250.5            .1           -45            12\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  group 3        1000         19.99            -5         1D+20\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("record 3"), std::string::npos);
  // The second account points at bucket record 2, which is below 3, so the listing has to say that
  // it is left out.
  EXPECT_NE(out.find("below 3: the account takes no part in the roll-up"), std::string::npos);
}

TEST_F(ShowFixture, ExactAndRawShowTheStoredValue) {
  const AcctsetResult exact = runAcctset({"show", "--exact", set()});
  // 0.1 as stored, cd cc cc cc cc cc 4c 7d, written out in full.
  const ExactDecimal tenth = exactDecimal(exactValue(doubleFromHex("cd cc cc cc cc cc 4c 7d")));
  // The padding below turns -power into an unsigned count, which would wrap round to a huge number
  // if power were positive.
  ASSERT_LT(tenth.power, 0);
  // The value is digits times ten to the power, so the zeros needed after the point are -power
  // less the number of digits: digits "5" with power -2 give one zero, "0.05". The stored tenth
  // lies just above 0.1, so here the count comes to none.
  const std::string tenthText =
      "0." + std::string(static_cast<std::size_t>(-tenth.power) - tenth.digits.size(), '0') +
      tenth.digits;
  // The blanks on both sides make the whole number match, not the start of a longer one.
  EXPECT_NE(exact.out.find(" " + tenthText + " "), std::string::npos) << tenthText << exact.out;
  EXPECT_NE(exact.out.find("100000000000000000000"), std::string::npos);
  const AcctsetResult raw = runAcctset({"show", "--raw", set()});
  EXPECT_NE(raw.out.find("cd cc cc cc cc cc 4c 7d"), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("key text 31 30 30 31 20 20"), std::string::npos) << raw.out;
}

TEST_F(ShowFixture, DiffNamesRecordFieldAndBothValues) {
  AccountSet other = smallSet();
  other.key.records[0].periodTotal = amount("4.5");
  // A last byte of 0 makes the number zero whatever the other bytes hold. Slots 2 and 3 held .1
  // and -45, so these are changes of value, and both together count as one cleared bucket record.
  other.age.records[1].amount(2) = MbfDouble{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
  other.age.records[1].amount(3) = MbfDouble{{0, 0, 0, 0, 0, 0, 0x23, 0}};
  // This slot was already zero, so only its bytes change. The text diff therefore adds the hex of
  // both sides, as "0 -> 0" alone would tell the reader nothing.
  other.age.records[2].amount(3) = MbfDouble{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
  other.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("I");
  writeSet(dir_.path(), "OTHER", other);

  const AcctsetResult same = runAcctset({"diff", set(), set()});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");

  // Status 1 means that differences were found; equal sets gave 0 and no output above.
  const AcctsetResult diff = runAcctset({"diff", set(), (dir_ / "OTHER").string()});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out,
            "KEY record 2, period total: -17.25 -> 4.5\n"
            "AGE record 1, close-out flag: \"U       \" -> \"I       \"\n"
            "AGE record 3, amount slot 2: .1 -> 0\n"
            "AGE record 3, amount slot 3: -45 -> 0\n"
            "AGE record 4, amount slot 3: 0 (hex 00 00 00 00 00 00 00 00) -> 0 (hex 00 00 00 00 00 "
            "00 3e 00)\n"
            "1 period total changed, 1 header field changed, 1 bucket record cleared, 1 zero "
            "rewritten as a zero (bytes only)\n");
  // --values: the zero rewritten left out, still counted.
  const AcctsetResult values = runAcctset({"diff", "--values", set(), (dir_ / "OTHER").string()});
  EXPECT_EQ(values.status, 1);
  EXPECT_EQ(values.out,
            "KEY record 2, period total: -17.25 -> 4.5\n"
            "AGE record 1, close-out flag: \"U       \" -> \"I       \"\n"
            "AGE record 3, amount slot 2: .1 -> 0\n"
            "AGE record 3, amount slot 3: -45 -> 0\n"
            "1 period total changed, 1 header field changed, 1 bucket record cleared, 1 zero "
            "rewritten as a zero (bytes only)\n");

  const AcctsetResult json = runAcctset({"diff", "--json", set(), (dir_ / "OTHER").string()});
  EXPECT_EQ(json.status, 1);
  const nlohmann::json changes = nlohmann::json::parse(json.out);
  // Without --values the rewritten zero is listed too: one period total, one flag and three amount
  // slots make five.
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[0]["file"], "KEY");
  EXPECT_EQ(changes[0]["record"], 2);
  EXPECT_EQ(changes[0]["field"], "period total");
  EXPECT_EQ(changes[0]["old"], "-17.25");
  EXPECT_EQ(changes[0]["new"], "4.5");
  // Entry 2 is AGE record 3, slot 2. The text prints its new value as 0, while the JSON gives the
  // bytes, which keeps this zero distinct from an all-zero one.
  EXPECT_EQ(changes[2]["new"], "hex 00 00 00 00 00 00 3e 00");
}

TEST_F(ShowFixture, DiffShowsARecordOnlyOneSetHoldsAndTheFileLengths) {
  AccountSet longer = smallSet();
  AccountRecord added;
  added.keyText = FieldBytes<12>::leftJustified("NEW");
  added.bucketRecordNumber = 4;
  longer.key.records.push_back(AccountRecord{});  // record 4, as the first block's zero fill
  longer.key.records.push_back(added);
  longer.key.tail.clear();
  // Five records of 57 bytes make 285. The 256 bytes of the shorter file hold four records (228)
  // and 28 bytes over, which is the tail the diff reports as gone.
  longer.key.length = 5 * 57;
  writeSet(dir_.path(), "LONGER", longer);

  const AcctsetResult diff = runAcctset({"diff", set(), (dir_ / "LONGER").string()});
  EXPECT_EQ(diff.status, 1);
  for (const char* line :
       {"KEY file, length: 256 -> 285\n", "KEY record 5, key text: (none) -> \"NEW         \"\n",
        "KEY record 5, bucket record number: (none) -> 4\n",
        "KEY file, bytes past the records: hex 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 -> (none)\n"}) {
    EXPECT_NE(diff.out.find(line), std::string::npos) << line << diff.out;
  }
  // Swapping the arguments must swap the sides, so that "(none)" moves to the right of the arrow.
  const AcctsetResult back = runAcctset({"diff", (dir_ / "LONGER").string(), set()});
  EXPECT_NE(back.out.find("KEY record 5, key text: \"NEW         \" -> (none)\n"),
            std::string::npos)
      << back.out;
}

TEST_F(ShowFixture, CsvHasAHeaderRowAndOneQuotedRowPerAccount) {
  const AcctsetResult csv = runAcctset({"export", "--csv", set()});
  ASSERT_EQ(csv.status, 0);
  const std::string header =
      "record,key text,account text,last byte,bucket record,period total,amount 1,amount 2,"
      "amount 3,amount 4,amount 5,amount 6,amount 7,amount 8,amount 9,amount 10,amount 11,"
      "amount 12\r\n";
  ASSERT_EQ(csv.out.substr(0, header.size()), header);
  // The header text includes its own line end, so the first row starts at header.size() and runs
  // up to the next one.
  const std::string first =
      csv.out.substr(header.size(), csv.out.find("\r\n", header.size()) - header.size());
  EXPECT_EQ(first.rfind("2,1001,\"Smith, \"\"Jones\"\" & Co\",F,3,-17.25,", 0), 0u) << first;
  EXPECT_NE(first.find(",-17.25,1250.5,"), std::string::npos) << first;
  EXPECT_NE(first.find(",-45,12,"), std::string::npos) << first;
  // 19.99 has no exact binary form, so the export writes every decimal of the stored number; 1E20
  // is likewise written out in full.
  EXPECT_TRUE(
      first.ends_with(",1000,19.9900000000000002131628207280300557613372802734375,-5,"
                      "100000000000000000000"))
      << first;
  // Account 3 points at bucket record 2, the first after the header: all zeros.
  EXPECT_NE(csv.out.find("\r\n3,"), std::string::npos);
  EXPECT_NE(csv.out.find(",2,"), std::string::npos);
}

// A pager that records that it was started and shows what it was given.
std::string recordingPager(const fs::path& marker) {
  // The marker is touched before cat reads anything, so it exists even if no output follows. cat
  // ends with its input and waits for no key, which lets the command after the program run.
  return "sh -c 'touch " + marker.string() + "; cat'";
}

TEST_F(ShowFixture, OutputThatIsNotATerminalIsNotPaged) {
  const fs::path marker = dir_ / "pager-started";
  const ProcessResult shown =
      runProcess(ACCTSET_BINARY, {"show", set()}, dir_.path(), {{"PAGER", recordingPager(marker)}});
  // PAGER is set here, so a missing marker shows that the captured output, and not a lack of a
  // pager, kept it from starting.
  EXPECT_EQ(shown.status, 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(shown.output, runAcctset({"show", set()}).out);
}

TEST_F(ShowFixture, OutputOnATerminalGoesThroughThePager) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  const fs::path marker = dir_ / "pager-started";
  const fs::path done = dir_ / "done";
  // The pager command has single quotes of its own, so it is quoted again for the outer shell. The
  // done file is touched once show has ended, whatever its status, and the sleep keeps the session
  // open meanwhile.
  const std::string command = "PAGER=" + TmuxSession::quote(recordingPager(marker)) + " " +
                              TmuxSession::quote(ACCTSET_BINARY) + " show " +
                              TmuxSession::quote(set()) + "; touch " +
                              TmuxSession::quote(done.string()) + "; sleep 30";
  TmuxSession session("acctset-pager-" + dir_.path().filename().string(), 80, 24, command);
  ASSERT_TRUE(session.started()) << session.error();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(done); }, std::chrono::seconds(5)));
  // No further wait is needed: the pager touches its marker before show ends, and done comes after
  // that.
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

TEST_F(ShowFixture, APagerThatCannotBeRunLeavesTheOutputOnTheTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  const fs::path done = dir_ / "done";
  // Standard error is discarded, so only what show writes to standard output can put the header
  // line on the screen.
  const std::string command = "PAGER=no-such-pager-here " + TmuxSession::quote(ACCTSET_BINARY) +
                              " show " + TmuxSession::quote(set()) + " 2>/dev/null; touch " +
                              TmuxSession::quote(done.string()) + "; sleep 30";
  TmuxSession session("acctset-nopager-" + dir_.path().filename().string(), 200, 50, command);
  ASSERT_TRUE(session.started()) << session.error();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(done); }, std::chrono::seconds(5)));
  bool shown = false;
  // Waiting for done first means that show has finished before the screen is read. Rows are
  // searched one at a time, so the header text must not wrap; 200 columns leave ample room.
  for (const std::string& row : session.capture().rows) {
    shown = shown || row.find("KEY header: index record count 3") != std::string::npos;
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace closeout::testing
