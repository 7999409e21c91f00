// check on a table of damaged sets: each finding names the file, the record and
// the field as the books name it; errors give status 1, warnings alone 0.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "acctset/acctset_support.h"
#include "host/host_file_system.h"
#include "preview.h"
#include "set_files.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

// A sound set: three accounts on bucket records 3 to 5, a close-out due.
AccountSet soundSet() {
  // Both counts include the header record: 4 KEY records are the header and three accounts, 5 AGE
  // records the header and four bucket records. A damage that removes or adds a record without
  // changing the count makes the two disagree, which is a finding of its own.
  AccountSetBuilder builder({.keyHeaderText = " 4",
                             .indexRecordCount = 4,
                             .bucketCountText = " 5",
                             .periodText = " 2",
                             .flagText = "U"});
  // The accounts become KEY records 2 to 4, so in the table below key.records[i] is reported as
  // record i + 2; age.records[i] is numbered the same way.
  for (std::int16_t bucket = 3; bucket <= 5; ++bucket) builder.addAccount(bucket);
  // These are AGE records 2 to 5. Record 2 belongs to no account, since 3 is the lowest bucket
  // record number an account may have.
  for (int b = 0; b < 4; ++b) {
    // Period p owns slots p, p + 4 and p + 8, so period 2 holds 2, 6 and 10 here and adds up to
    // 18, far inside the range that check accepts.
    builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  }
  return builder.set();
}

// One row of the table: a change made to a fresh sound set and what check must then say. Both
// Check tests run over each row, so an "error N at step S" written here must also be where the
// close-out really stops.
struct Damage {
  const char* name;
  std::function<void(AccountSet&)> change;
  int status;
  // Matched as substrings, so a row may give only part of a finding, and a closing newline pins
  // where the finding ends. An empty list is stricter: check must then print nothing at all.
  std::vector<std::string> lines;  // each expected in the output, "KEY"/"AGE" for the file
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

// The names become parts of the test names, so they must be unique and hold only letters, digits
// and underscores.
const Damage kDamages[] = {
    {"Sound", [](AccountSet&) {}, 0, {}},
    {"IndexCountBeyondTheRecords",
     [](AccountSet& s) { s.key.header.indexRecordCount = 9; },
     1,
     {"KEY: record 1, index record count: error: 9 is beyond the 4 records"}},
    {"IndexCountAtTheCounterLimit",
     [](AccountSet& s) { s.key.header.indexRecordCount = 32767; },
     1,
     {"KEY: record 1, index record count: error: 32767 is 32767 or more", "error 5 at step 100"}},
    {"BucketCountBeyondTheRecords",
     [](AccountSet& s) { s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("7"); },
     1,
     {"AGE: record 1, bucket record count: error: 7 is beyond the 5 records"}},
    {"BucketCountHoldsNoNumber",
     [](AccountSet& s) {
       // The text is padded with blanks to the field's 8 bytes, which is why the expected message
       // quotes ABC followed by five blanks.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("ABC");
     },
     1,
     {"AGE: record 1, bucket record count: error: \"ABC     \" holds no number"}},
    {"BucketCountBeyond16Bits",
     [](AccountSet& s) {
       // Five digits fit the 8-byte field but not a signed 16-bit number, whose largest value is
       // 32767, so the conversion itself fails with error 6.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("99999");
     },
     1,
     {"AGE: record 1, bucket record count: error:", "error 6 at step 80"}},
    {"CurrentPeriodOutside1To4",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified(" 5"); },
     1,
     {"AGE: record 1, current period: error: 5 is outside 1 to 4"}},
    {"CurrentPeriodBlank",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified(""); },
     1,
     {"AGE: record 1, current period: error: \"        \" holds no number",
      "AGE: record 1, current period: error: 0 is outside 1 to 4"}},
    {"CurrentPeriodOverflows",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("1E39"); },
     1,
     {"AGE: record 1, current period: error:", "error 6 at step 80"}},
    {"CurrentPeriodNegative",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("-1"); },
     1,
     {"AGE: record 1, current period: error: -1 is outside 1 to 4: the close-out ends with error 5 "
      "at step 120 when it selects the period's slots"}},
    {"CurrentPeriodAbove255",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("256"); },
     1,
     {"AGE: record 1, current period: error: 256 is outside 1 to 4:", "error 5 at step 120"}},
    {"NextPeriodNegativeWithNoAccountTakingPart",
     [](AccountSet& s) {
       // -3 rather than -1, because the next period must be negative too: -3 moves on to -2, while
       // -1 would move on to 0.
       s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("-3");
       // Bucket record 2 is below 3, so no account takes part and the run gets past step 120,
       // where a negative period otherwise stops it, to the clearing of slots at step 253. The
       // findings about the 2 itself are not listed in this row.
       for (AccountRecord& account : s.key.records) account.bucketRecordNumber = 2;
     },
     1,
     {"AGE: record 1, current period: error: -3 is outside 1 to 4: the close-out ends with error 5 "
      "at step 253 when it selects the slots to clear"}},
    {"CurrentPeriodNegativeWithNothingToSelectFor",
     [](AccountSet& s) {
       s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("-3");
       // A count of 1 covers the header record alone. With both counts at 1 there is neither an
       // account to roll up nor a bucket record to clear, so the same -3 that stops the runs above
       // is never used to select slots and no step is named.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("1");
       s.key.header.indexRecordCount = 1;
     },
     1,
     {"AGE: record 1, current period: error: -3 is outside 1 to 4: no amount slots belong to it"}},
    {"CurrentPeriodAbove255WithNoAccountTakingPart",
     [](AccountSet& s) {
       // Above 255 like the 256 that ends at step 120, but with no account taking part that step's
       // selection is not reached. Unlike -3, this value does not stop the clearing at step 253
       // either, so the finding names no step.
       s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("300");
       for (AccountRecord& account : s.key.records) account.bucketRecordNumber = 1;
     },
     1,
     {"AGE: record 1, current period: error: 300 is outside 1 to 4: no amount slots belong to it"}},
    {"CurrentPeriodNegativeWithNoCloseOutDue",
     [](AccountSet& s) {
       s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("-1");
       s.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("I");
     },
     1,
     {"AGE: record 1, current period: error: -1 is outside 1 to 4: no amount slots belong to it"}},
    {"BucketCountAtTheCounterLimit",
     [](AccountSet& s) {
       // 32767 still converts to 16 bits, so there is no error 6 as with 99999. The trouble comes
       // later: a 16-bit record counter cannot step past 32767 to end its loop.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("32767");
     },
     1,
     {"AGE: record 1, bucket record count: error: 32767 is 32767 or more", "error 5 at step 253"}},
    {"IndexCountAtTheCounterLimitWithNoCloseOutDue",
     [](AccountSet& s) {
       s.key.header.indexRecordCount = 32767;
       // With no close-out due the loop over the accounts does not run, so the finding must end
       // after "wraps there" without the "error 5 at step 100" of the due set. The newline in the
       // expected line checks that.
       s.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("I");
     },
     1,
     {"KEY: record 1, index record count: error: 32767 is 32767 or more: the close-out's record "
      "counter wraps there\n"}},
    {"CloseOutFlagNeitherUNorI",
     [](AccountSet& s) { s.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("u"); },
     1,
     {"AGE: record 1, close-out flag: error: \"u\" is neither U", "never closed out"}},
    {"CloseOutDone",
     [](AccountSet& s) { s.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("I"); },
     0,
     {}},
    {"BucketRecordBelow3",
     [](AccountSet& s) { s.key.records[1].bucketRecordNumber = 2; },
     1,
     {"KEY: record 3, bucket record number: error: 2 is below 3"}},
    {"BucketRecordNegative",
     [](AccountSet& s) { s.key.records[2].bucketRecordNumber = -4; },
     1,
     {"KEY: record 4, bucket record number: error: -4 is below 3"}},
    {"BucketRecordBeyondTheCount",
     [](AccountSet& s) { s.key.records[0].bucketRecordNumber = 6; },
     1,
     {"KEY: record 2, bucket record number: error: 6 is beyond the bucket record count 5"}},
    {"KeyHeaderNumberBeyond16Bits",
     [](AccountSet& s) { s.key.header.numberText = FieldBytes<12>::leftJustified("70000"); },
     1,
     {"KEY: record 1, header number: error:", "error 6 at step 50"}},
    {"SharedBucketRecord",
     [](AccountSet& s) { s.key.records[2].bucketRecordNumber = 3; },
     0,
     {"KEY: record 2, bucket record number: warning: bucket record 3 is shared by KEY records 2, "
      "4"}},
    {"AmountBeyondTheRange",
     [](AccountSet& s) { s.age.records[2].amount(7) = amount("-150000000"); },
     0,
     {"AGE: record 4, amount slot 7: warning: -150000000", "beyond +-100000000"}},
    {"AmountNearZero",
     [](AccountSet& s) {
       // The last byte is the exponent. Any value but 0 there makes the number non-zero, and 1 is
       // the smallest such exponent, so this amount is tiny without being zero.
       s.age.records[1].amount(1) = MbfDouble{{0, 0, 0, 0, 0, 0, 0, 1}};
     },
     0,
     {"AGE: record 3, amount slot 1: warning:", "within +-0.01"}},
    {"PeriodTotalBeyondTheRange",
     [](AccountSet& s) {
       // Each amount is within the range by itself and only the sum is not: 3 x 99,999,999 =
       // 299,999,997. This is AGE record 3, the bucket record of KEY record 2.
       for (int slot : {2, 6, 10}) s.age.records[1].amount(slot) = amount("99999999");
       for (int slot : {4, 8}) s.age.records[3].amount(slot) = amount("-99999999");
       // Completes period 4 of AGE record 5, which KEY record 4 points at: 2 x -99,999,999 -
       // 50,000,000 = -249,999,998.
       s.age.records[3].amount(12) = amount("-50000000");
     },
     0,
     {"KEY: record 2, period 2: warning: the amounts add up to 299,999,997, beyond "
      "+-100000000: the roll-up writes 0\n",
      "KEY: record 4, period 4: warning: the amounts add up to -249,999,998, beyond "
      "+-100000000: the roll-up writes 0\n"}},
    {"BucketRecordPartlyHeld",
     [](AccountSet& s) {
       // The bytes have to be copied before pop_back destroys the record they come from.
       const AgeRecordBytes last = recordBytes(s.age.records.back());
       s.age.records.pop_back();
       // Four whole records of 96 bytes and these 40 make the 424 bytes that the length warning
       // reports. The header still counts 5 records, hence the error beside the warnings.
       s.age.tail.assign(last.begin(), last.begin() + 40);
       s.age.length.reset();
     },
     1,
     {"AGE: record 1, bucket record count: error: 5 is beyond the 4 records",
      "KEY: record 4, bucket record number: warning: the AGE file holds 40 of the 96 bytes of "
      "bucket record 5: the close-out reads zero bytes for the rest\n",
      "AGE: warning: its length, 424 bytes", "ends 40 bytes into record 5"}},
    {"ZerosWithBytesLeftAreNormal",
     [](AccountSet& s) {
       // An exponent byte of 0 makes the number zero whatever the other bytes hold, so these three
       // must not bring the near-zero warning that an exponent of 1 does.
       s.age.records[1].amount(1) = MbfDouble{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
       s.age.records[1].amount(2) = MbfDouble{{0, 0, 0, 0, 0, 0, 0x23, 0}};
       s.age.records[1].amount(3) = MbfDouble{{9, 9, 9, 9, 9, 9, 0xbe, 0}};
     },
     0,
     {}},
    {"LengthNotWholeBlocks",
     [](AccountSet& s) {
       s.key.tail.clear();
       // Four KEY records of 57 bytes end at byte 228, so 238 bytes reach 10 into record 5, and
       // 238 is not a multiple of 128.
       s.key.length = 4 * 57 + 10;
     },
     0,
     {"KEY: warning: its length, 238 bytes, is not a whole number of 128-byte blocks",
      "ends 10 bytes into record 5"}},
    {"NoHeaderRecord",
     [](AccountSet& s) {
       s.age.records.clear();
       s.age.tail.clear();
       // Fewer than the 96 bytes of one AGE record, so not even the header is whole.
       s.age.length = 40;
       for (AccountRecord& account : s.key.records) account.bucketRecordNumber = 3;
       // Only the KEY header record is counted, which leaves no account in use to refer to the
       // bucket records just removed.
       s.key.header.indexRecordCount = 1;
     },
     1,
     {"AGE: error: holds no whole header record (40 bytes)"}},
};

// GoogleTest builds a new fixture for each test and row, so each run has its own scratch directory
// and damage from one row cannot reach another.
class Check : public ::testing::TestWithParam<Damage> {
 protected:
  // The damaged set as ACME in a scratch directory; its [DIR/]BASE name.
  std::string writeDamagedSet() {
    AccountSet set = soundSet();
    GetParam().change(set);
    writeSet(dir_.path(), "ACME", set);
    return (dir_ / "ACME").string();
  }

 private:
  TempDir dir_;
};

TEST_P(Check, ReportsEachFindingWithItsRecordAndField) {
  const std::string base = writeDamagedSet();

  const AcctsetResult checked = runAcctset({"check", base});
  EXPECT_EQ(checked.status, GetParam().status) << checked.out << checked.err;
  EXPECT_EQ(checked.err, "");
  // Taken by value because the path is inserted into it, while the table's rows are const.
  for (std::string line : GetParam().lines) {
    // Turns "KEY: record 1" into the scratch path followed by "/ACME.KEY: record 1", as check
    // prints it. Fragments such as "error 5 at step 100" start otherwise and are searched for as
    // they stand.
    if (line.rfind("KEY", 0) == 0 || line.rfind("AGE", 0) == 0) {
      line.insert(0, base + ".");
    }
    // Neither the order of the findings nor the absence of further ones is checked, since one
    // damage can bring several.
    EXPECT_NE(checked.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n"
                                                         << checked.out;
  }
  if (GetParam().lines.empty()) {
    EXPECT_EQ(checked.out, "");
  }
}

// Every "error N at step S" a text names.
std::set<std::string> stopsNamed(const std::string& text) {
  static const std::regex kStop("error [0-9]+ at step [0-9]+");
  // A set, so a stop named by several findings counts once and the result can be compared directly
  // with the single stop of a run.
  std::set<std::string> stops;
  for (auto at = std::sregex_iterator(text.begin(), text.end(), kStop);
       at != std::sregex_iterator(); ++at) {
    stops.insert(at->str());
  }
  return stops;
}

// The error and step of the close-out's own error line, if it ends with one.
std::set<std::string> stopOfTheRun(const std::optional<std::string>& errorLine) {
  static const std::regex kLine("ERROR No\\. +([0-9]+) +AT LINE No\\. +([0-9]+)");
  std::smatch match;
  // No error line, or one of another form, gives the empty set, which stands for a run that did
  // not stop.
  if (!errorLine || !std::regex_search(*errorLine, match, kLine)) return {};
  // Rebuilt in the wording that stopsNamed collects: error number 5 at line number 120 becomes
  // "error 5 at step 120".
  return {"error " + match[1].str() + " at step " + match[2].str()};
}

// The close-out itself, run in memory over the same bytes as preview runs it, stops
// with the error and at the step that check and show name, and where it does not
// stop they name none.
TEST_P(Check, NamesTheStepTheCloseOutStopsAt) {
  const std::string base = writeDamagedSet();

  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  // Reads the damaged set from the scratch directory through the real file system, so the run
  // starts from the same files that check and show are given below.
  const acctset::Preview preview = acctset::previewCloseOut(*host, acctset::setName(base));
  const std::set<std::string> run = stopOfTheRun(preview.errorLine);
  const AcctsetResult checked = runAcctset({"check", base});
  const AcctsetResult shown = runAcctset({"show", base});
  // Equality works both ways: a step named that the run does not stop at fails, and so does a stop
  // that is not named. As a run has one stop at most, findings naming two different ones fail as
  // well.
  EXPECT_EQ(stopsNamed(checked.out), run) << checked.out << preview.screen;
  EXPECT_EQ(stopsNamed(shown.out), run) << shown.out.substr(0, 400) << preview.screen;
}

INSTANTIATE_TEST_SUITE_P(Damages, Check, ::testing::ValuesIn(kDamages),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

// A base name the close-out reads by the 8.3 name rules as another set, as no
// set, or as one file: check reports it as an error and preview warns of it.
TEST(CheckAndPreview, PointOutABaseNameTheCloseOutReadsOtherwise) {
  // Trailing blanks count towards the length. ACME and 4 blanks make 8 characters and still open
  // ACME.KEY; 5 blanks make 9, which runs into the extension and gives error 52; 7 make 11, which
  // leaves no room for the extension, so both names lead to one file.
  struct Case {
    std::string baseName;
    std::string note;  // empty: the close-out works on the set's own files
  } cases[] = {
      {"ACME", ""},
      {"ACME ",
       "the close-out opens base name \"ACME \" (1 trailing blank, counted by the 8.3 name "
       "rules) as \"ACME.KEY\" and \"ACME.AGE\", not as this set's files"},
      {"ACME    ",
       "the close-out opens base name \"ACME    \" (4 trailing blanks, counted by the 8.3 name "
       "rules) as \"ACME.KEY\" and \"ACME.AGE\""},
      {"ACME     ",
       "the close-out cannot open a set of base name \"ACME     \" (5 trailing blanks, counted "
       "by the 8.3 name rules): error 52 at step 30, since a base name of 9 or 10 characters "
       "runs into the extension"},
      {"ACME      ", "(6 trailing blanks, counted by the 8.3 name rules): error 52 at step 30"},
      {"ACME       ",
       "the close-out's KEY and AGE names for base name \"ACME       \" (7 trailing blanks, "
       "counted by the 8.3 name rules) lead to one file, \"ACME\": 11 characters or more leave "
       "no room for the extension, and the close-out never opens this set's two files"},
      {"ACMEFILEXYZ", "lead to one file, \"ACMEFILE.XYZ\""},
      {"ACMEFILEX", "error 52 at step 30, since a base name of 9 or 10 characters"},
      {".ACME", "error 52 at step 30, since it breaks the 8.3 name rules"},
      // Past 10 characters the length is not the reason.
      {".ACMEFILEXYZ",
       "base name \".ACMEFILEXYZ\": error 52 at step 30, since it breaks the 8.3 name rules"},
      // Blanks only: every one of them trailing.
      {"   ",
       "the close-out opens base name \"   \" (3 trailing blanks, counted by the 8.3 name "
       "rules) as \".KEY\" and \".AGE\", not as this set's files"},
      {"P%Q", "as \"P%25Q.KEY\" and \"P%25Q.AGE\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.baseName + "'");
    // Made anew for each case, so that the listing at the end of the loop can hold only this
    // case's files.
    TempDir dir;
    // The books themselves are sound, so whatever is reported can come only from the base name.
    writeSet(dir.path(), c.baseName, soundSet());
    const std::string set = (dir / c.baseName).string();

    const AcctsetResult checked = runAcctset({"check", set});
    const AcctsetResult previewed = runAcctset({"preview", set});
    if (c.note.empty()) {
      EXPECT_EQ(checked.status, 0) << checked.out;
      EXPECT_EQ(checked.out, "");
      EXPECT_EQ(previewed.err, "");
    } else {
      // The same note is an error on standard output from check, giving status 1, but a warning on
      // standard error from preview.
      EXPECT_EQ(checked.status, 1);
      EXPECT_NE(checked.out.find(set + ".KEY: error: "), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find(c.note), std::string::npos) << checked.out;
      // rfind with position 0 matches only at the start, so the warning has to be the first thing
      // on standard error.
      EXPECT_EQ(previewed.err.rfind("acctset: " + set + ".KEY: warning: ", 0), 0u) << previewed.err;
      EXPECT_NE(previewed.err.find(c.note), std::string::npos) << previewed.err;
    }
    // Neither command may leave anything behind or rename a file: exactly the set's own two files
    // remain, under the base name as given, blanks included.
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{c.baseName + ".AGE", c.baseName + ".KEY"}));
  }
}

}  // namespace
}  // namespace closeout::testing
