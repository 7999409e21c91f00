// show, diff and check on sets as damaged or unusual as real files get: records
// past the counts, buckets the AGE file does not hold, bytes past the records,
// headers that overflow; each case names the lines the output must hold.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "acctset/acctset_support.h"
#include "commands/set_show.h"
#include "description/description.h"
#include "fields.h"
#include "host/memory_file_system.h"
#include "set_check.h"
#include "set_diff.h"
#include "set_files.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

using acctset::NumberStyle;

// Two accounts on bucket records 3 and 4, period 2 current.
AccountSet twoAccounts() {
  // The counts include the header record: 3 for the KEY file with its two accounts, 4 for the AGE
  // file with its three buckets. Cases that change one count or one record rely on the rest
  // agreeing.
  AccountSetBuilder builder({.keyHeaderText = " 3",
                             .indexRecordCount = 3,
                             .bucketCountText = " 4",
                             .periodText = " 2",
                             .flagText = "U"});
  // The accounts are KEY records 2 and 3 and point at AGE records 3 and 4. AGE record 2 is a
  // bucket that no account uses.
  builder.addAccount(3);
  builder.addAccount(4);
  // Fills AGE records 2 to 4. Each amount equals its slot number, so a printed amount shows which
  // slot it came from.
  for (int b = 0; b < 3; ++b) {
    builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  }
  return builder.set();
}

// A change to the sound set of twoAccounts(), and what show must and must not print for it. The
// absent lines matter as much as the present ones, since a note shown for a sound record would
// mislead.
struct OddSet {
  const char* name;
  std::function<void(AccountSet&)> change;
  NumberStyle style;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const OddSet& c, std::ostream* out) { *out << c.name; }

// In the changes below, records[0] is file record 2 and records[1] is file record 3, because the
// header is kept apart from the records. Most cases change one thing only, so that the expected
// note can be traced to it.
const OddSet kOddSets[] = {
    {"Plain",
     [](AccountSet&) {},
     NumberStyle::Suite,
     {"      period 1      period 2*     period 3      period 4\n", "\n* the current period\n"},
     {"past the index record count", "bytes past the last whole record"}},
    {"AccountPastTheIndexCount",
     [](AccountSet& s) { s.key.header.indexRecordCount = 2; },
     NumberStyle::Suite,
     {"record 3  key text",
      "  (past the index record count: the close-out does not visit this record)\n"},
     {}},
    {"ZeroRecordPastTheCountIsTheBlockFill",
     [](AccountSet& s) {
       // A count of 2 covers the header and the first account, which puts record 3 past it. The
       // case before does the same with a filled record, which is shown with a note; here the
       // record is blanked and must be passed over silently.
       s.key.header.indexRecordCount = 2;
       s.key.records[1] = AccountRecord{};
     },
     NumberStyle::Suite,
     {"record 2  key text"},
     {"\nrecord 3 ", "past the index record count"}},
    {"BucketTheAgeFileDoesNotHold",
     [](AccountSet& s) { s.key.records[1].bucketRecordNumber = 9; },
     NumberStyle::Suite,
     {"  bucket record 9  period total", "  (the AGE file holds no bucket record 9)\n"},
     {}},
    {"BucketBeyondTheBucketCount",
     [](AccountSet& s) { s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified(" 3"); },
     NumberStyle::Suite,
     {"  (beyond the bucket record count 3)\n"},
     {}},
    {"BucketCountOverflows",
     [](AccountSet& s) {
       // 99999 is above 32767, the largest 16-bit whole number, so the text gives no usable count.
       // Show reports the overflow and must not go on to call buckets beyond a count it does not
       // have.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("99999");
     },
     NumberStyle::Suite,
     {"bucket record count \"99999   \" (overflows: error 6 at step 80)"},
     {"beyond the bucket record count"}},
    {"CloseOutFlagNeitherUNorI",
     [](AccountSet& s) { s.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("X"); },
     NumberStyle::Suite,
     {"close-out flag \"X       \""},
     {"(a close-out is due)"}},
    {"BytesPastTheRecords",
     [](AccountSet& s) {
       // The note gives the number of bytes, and one byte that is not zero is enough to bring it
       // out. The AGE tail is counted whole, as 3 bytes, zeros included.
       s.key.tail = {0x1a};
       s.age.tail = {0x00, 0x1a, 0x00};
     },
     NumberStyle::Suite,
     {"\nKEY file: 1 bytes past the last whole record\n",
      "AGE file: 3 bytes past the last whole record\n"},
     {}},
    {"OnlyTheAgeFileHasBytesPastTheRecords",
     [](AccountSet& s) { s.age.tail = {0x41}; },
     NumberStyle::Suite,
     {"AGE file: 1 bytes past the last whole record\n"},
     {"KEY file:"}},
    {"ZeroFillPastTheRecordsIsNotShown",
     [](AccountSet& s) {
       // The counterpart of BytesPastTheRecords: a tail of zeros alone is taken as the fill of the
       // last block and goes unmentioned.
       s.key.tail = {0, 0, 0};
     },
     NumberStyle::Suite,
     {},
     {"bytes past the last whole record"}},
    {"CurrentPeriodOverflows",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("99999"); },
     NumberStyle::Suite,
     {"\"99999   \" (overflows: error 6 at step 80)",
      "      period 1      period 2      period 3      period 4\n"},
     {"* the current period"}},
    {"CurrentPeriodOutsideOneToFour",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("7"); },
     NumberStyle::Suite,
     {"(reads 7)"},
     {"* the current period", "*"}},
    {"ExactDecimals",
     [](AccountSet& s) { s.age.records[1].amount(1) = amount("0.1"); },
     NumberStyle::Exact,
     {"0.10000000000000000034694469519536141888238489627838134765625"},
     {}},
    {"RawBytes",
     [](AccountSet& s) { s.key.records[0].keyText = FieldBytes<12>::leftJustified("AB"); },
     NumberStyle::Raw,
     {"key text 41 42 20 20 20 20 20 20 20 20 20 20", "00 00 00 00 00 00 00 81"},
     {}},
};

// Holds no state; each test builds its own set, so one case's change cannot reach another.
class ShowOddSet : public ::testing::TestWithParam<OddSet> {};

// Works on a set in memory, without files, which allows states such as a tail or a count that the
// builder would not produce by itself.
TEST_P(ShowOddSet, SaysWhatTheCloseOutWouldMakeOfIt) {
  AccountSet set = twoAccounts();
  GetParam().change(set);
  const std::string out = acctset::showText(set, acctset::setName("dir/ACME"), GetParam().style);
  // Pieces are searched for rather than the whole output compared, so a change of layout elsewhere
  // leaves the case alone. A line break inside a piece ties it to the start or end of a line.
  for (const std::string& line : GetParam().present) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << out;
  }
  for (const std::string& line : GetParam().absent) {
    EXPECT_EQ(out.find(line), std::string::npos) << "unexpected \"" << line << "\" in:\n" << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ShowOddSet, ::testing::ValuesIn(kOddSets),
                         [](const auto& entry) { return std::string(entry.param.name); });

// One change to a set and both reports of it. The JSON here may be a part of the real entry: the
// keys given must match, and further keys are allowed.
struct Difference {
  const char* name;
  std::function<void(AccountSet&)> change;
  std::vector<std::string> text;  // lines diff prints
  nlohmann::json json;            // the one entry of diff --json
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Difference& c, std::ostream* out) { *out << c.name; }

// Old values come from twoAccounts() with the lengths the test sets. In NumbersPrintedAlike the
// lowest byte of a 1 changes, too little to show in the suite's printing, so the text adds the hex
// bytes to both sides and the JSON gives the new value in exact decimals.
const Difference kDifferences[] = {
    {"WholeNumber",
     [](AccountSet& s) { s.key.records[0].bucketRecordNumber = 4; },
     {"KEY record 2, bucket record number: 3 -> 4"},
     {{"file", "KEY"}, {"record", 2}, {"field", "bucket record number"}, {"old", 3}, {"new", 4}}},
    {"Length",
     [](AccountSet& s) { s.key.length = 300; },
     {"KEY file, length: 256 -> 300"},
     {{"file", "KEY"}, {"field", "length"}, {"old", 256}, {"new", 300}}},
    {"BytesPastTheRecords",
     [](AccountSet& s) {
       // The length is moved along with the tail: four records of 96 bytes and one byte more, 385
       // in all.
       s.age.tail = {0x1a};
       s.age.length = 4 * 96 + 1;
     },
     {"AGE file, bytes past the records: (none) -> hex 1a"},
     {{"file", "AGE"}, {"field", "bytes past the records"}, {"old", "hex "}, {"new", "hex 1a"}}},
    {"NumbersPrintedAlike",
     [](AccountSet& s) { s.age.records[0].amount(1).bytes[0] = 0x01; },
     {"AGE record 2, amount slot 1: 1 (hex 00 00 00 00 00 00 00 81) -> 1 (hex 01 00 00 00 00 00 00 "
      "81)"},
     {{"file", "AGE"},
      {"record", 2},
      {"field", "amount slot 1"},
      {"old", "1"},
      {"new", "1.0000000000000000277555756156289135105907917022705078125"}}},
};

class DiffOf : public ::testing::TestWithParam<Difference> {};

// Checks one comparison in three ways: the text, the JSON, and the comparison that reads the two
// sets from files.
TEST_P(DiffOf, NamesTheFieldAndBothValues) {
  AccountSet before = twoAccounts();
  // Three 57-byte records take 171 bytes, which fill up to two blocks of 128. The Length case
  // expects this 256 as its old value.
  before.key.length = 256;
  // A header and three buckets of 96 bytes make 384, exactly three blocks, so no fill is needed.
  before.age.length = 4 * 96;
  // Copied after the lengths are set, so that the two sets differ only by what the case changes.
  AccountSet after = before;
  GetParam().change(after);
  const std::vector<acctset::Change> changes = acctset::compareSets(before, after);
  const std::string text = acctset::diffText(changes);
  for (const std::string& line : GetParam().text) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << text;
  }
  const nlohmann::json json = nlohmann::json::parse(acctset::diffJson(changes));
  ASSERT_TRUE(json.is_array());
  bool found = false;
  // Looks for one entry that matches in full. Others may stand beside it, as a change can show up
  // in more than one field.
  for (const nlohmann::json& entry : json) {
    bool matches = true;
    for (const auto& [key, value] : GetParam().json.items()) {
      // The test for the key must come first: in nlohmann's library, indexing a const object with
      // a key it lacks is not allowed. An entry about a whole file may have no record, for
      // instance.
      matches = matches && entry.contains(key) && entry[key] == value;
    }
    found = found || matches;
  }
  EXPECT_TRUE(found) << GetParam().json.dump() << " not in " << json.dump(1);
  // Written change by change, the array is as nlohmann writes it whole.
  const std::string written = acctset::diffJson(changes);
  // Parsed as ordered_json because the plain type sorts its keys; written out again, it would then
  // differ from the original in key order alone.
  EXPECT_EQ(nlohmann::ordered_json::parse(written).dump(2) + "\n", written);

  // The same sets as files, each read once a piece at a time, give the changes of
  // the sets read from them whole.
  MemoryFileSystem host;
  const AccountSetPaths first{"A.KEY", "A.AGE"};
  const AccountSetPaths second{"B.KEY", "B.AGE"};
  writeAccountSet(host, first, before);
  writeAccountSet(host, second, after);
  std::string fromFiles;
  // The changes arrive one at a time through the callback. Joined with changeLine they must give
  // the same text, in the same order, as diffText gives for the whole list.
  acctset::compareSetFiles(host, first, host, second, [&](const acctset::Change& change) {
    fromFiles += acctset::changeLine(change);
  });
  // The expected text comes from the files read back, not from before and after, so anything that
  // writing a set alters counts the same on both sides.
  EXPECT_EQ(fromFiles, acctset::diffText(acctset::compareSets(readAccountSet(host, first),
                                                              readAccountSet(host, second))));
}

INSTANTIATE_TEST_SUITE_P(Changes, DiffOf, ::testing::ValuesIn(kDifferences),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(DiffOf, ARecordOnlyTheSecondSetHolds) {
  AccountSet before = twoAccounts();
  before.key.length.reset();  // a file's length then follows from its records
  before.age.length.reset();
  AccountSet after = before;
  // The header and two accounts are records 1 to 3, so the copy becomes KEY record 4, which the
  // first set lacks.
  after.key.records.push_back(after.key.records[0]);
  const nlohmann::json json =
      nlohmann::json::parse(acctset::diffJson(acctset::compareSets(before, after)));
  ASSERT_FALSE(json.empty());
  bool sawNone = false;
  for (const nlohmann::json& entry : json) {
    // Entries about a whole file may carry no record number; the default of 0 keeps them out. A
    // null old value is how the JSON says that the first set has nothing there.
    if (entry.value("record", 0) == 4) sawNone = sawNone || entry["old"].is_null();
  }
  EXPECT_TRUE(sawNone) << json.dump(1);
}

// A change to the sound set and pieces of the findings that check must report for it. Other
// findings may appear as well.
struct OddCheck {
  const char* name;
  std::function<void(AccountSet&)> change;
  std::vector<std::string> lines;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const OddCheck& c, std::ostream* out) { *out << c.name; }

// The lengths are chosen against 57-byte KEY records, 96-byte AGE records and 128-byte blocks. 288
// is three whole AGE records but two and a quarter blocks; 130 is two KEY records and 16 bytes of
// the third. The period cases cover both sides of the range: -1 and 256 end the close-out with
// error 5, while 0 and 200 are taken as period 1.
const OddCheck kOddChecks[] = {
    {"KeyFileShorterThanItsHeader",
     [](AccountSet& s) { s.key.length = 20; },
     {"KEYS.KEY: error: holds no whole header record (20 bytes): the close-out reads zero bytes "
      "in its place"}},
    {"AgeLengthWholeRecordsButNotWholeBlocks",
     [](AccountSet& s) { s.age.length = 3 * 96; },
     {"KEYS.AGE: warning: its length, 288 bytes, is not a whole number of 128-byte blocks, as the "
      "suite leaves its files\n"}},
    {"CurrentPeriodNegative",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("-1"); },
     {"the close-out ends with error 5 at step 120 when it selects the period's slots"}},
    {"CurrentPeriodAbove255",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("256"); },
     {"the close-out ends with error 5 at step 120 when it selects the period's slots"}},
    {"CurrentPeriodZero",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("0"); },
     {"0 is taken as period 1 by the close-out"}},
    {"HeaderNumberWithoutDigits",
     [](AccountSet& s) { s.key.header.numberText = FieldBytes<12>::leftJustified("none"); },
     {"KEYS.KEY: record 1, header number: warning: \"none        \" holds no number"}},
    {"KeyLengthEndsInsideARecord",
     [](AccountSet& s) { s.key.length = 130; },
     {"its length, 130", "it ends 16 bytes into record 3"}},
    {"BucketBeyondTheAgeRecords",
     [](AccountSet& s) {
       // The count is raised to 20 so that bucket 7 lies within what the header claims. What
       // remains to be reported is that the AGE file itself ends at record 4.
       s.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("20");
       s.key.records[1].bucketRecordNumber = 7;
     },
     {"KEYS.KEY: record 3, bucket record number: error: 7 is beyond the records the AGE file "
      "holds"}},
    {"CurrentPeriodAboveFour",
     [](AccountSet& s) { s.age.header.currentPeriodText = FieldBytes<8>::leftJustified("200"); },
     {"the close-out rolls up the slots of period 1 (1, 5, 9) for it"}},
};

class CheckOdd : public ::testing::TestWithParam<OddCheck> {};

TEST_P(CheckOdd, ReportsIt) {
  AccountSet set = twoAccounts();
  GetParam().change(set);
  // The set name KEYS gives the findings their file names, KEYS.KEY and KEYS.AGE, which the
  // expected lines begin with.
  const std::string text = acctset::findingsText(acctset::checkSet(set, acctset::setName("KEYS")));
  for (const std::string& line : GetParam().lines) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << text;
  }
}

// "0" holds a number, and a header number of 0 is no finding.
TEST(CheckOdd, AHeaderNumberOfZeroIsSound) {
  AccountSet set = twoAccounts();
  set.key.header.numberText = FieldBytes<12>::leftJustified("0");
  // The report is compared whole, so this also shows that the rest of twoAccounts() gives no
  // finding.
  EXPECT_EQ(acctset::findingsText(acctset::checkSet(set, acctset::setName("KEYS"))), "");
}

INSTANTIATE_TEST_SUITE_P(Sets, CheckOdd, ::testing::ValuesIn(kOddChecks),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

using acctset::Field;
using acctset::FieldKind;

// One field and its two written forms. The style affects only the shown form; a description is
// written the same way whatever the style.
struct FieldForm {
  const char* name;
  Field field;
  NumberStyle style;
  std::string shown;        // as show and diff print it
  std::string description;  // as export writes it
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const FieldForm& c, std::ostream* out) { *out << c.name; }

// Takes the characters as they are, without an end mark or padding, so a case spells out any
// trailing blanks it needs.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
// Goes through amount(), as the expected values elsewhere do, so the table can give numbers in
// decimal.
std::vector<std::uint8_t> numberBytes(std::string_view decimal) {
  const MbfDouble value = amount(decimal);
  return {value.bytes.begin(), value.bytes.end()};
}

// A whole number sits in the last member of the field and leaves the bytes empty; the other kinds
// use the bytes and leave that member 0. Descriptions drop a text's trailing blanks, but turn to
// hex where plain text would not do: for quotes and control characters, and for a text that itself
// begins like a hex form and could be confused with one.
const FieldForm kFieldForms[] = {
    {"WholeNumber", {"n", FieldKind::Int16, {}, -2}, NumberStyle::Suite, "-2", "-2"},
    {"WholeNumberRaw", {"n", FieldKind::Int16, {}, -2}, NumberStyle::Raw, "hex fe ff", "-2"},
    {"WholeNumberExact", {"n", FieldKind::Int16, {}, 300}, NumberStyle::Exact, "300", "300"},
    {"NumberAsTheSuitePrints",
     {"x", FieldKind::Number, numberBytes("0.1"), 0},
     NumberStyle::Suite,
     ".1",
     "0.10000000000000000034694469519536141888238489627838134765625"},
    {"NumberExact",
     {"x", FieldKind::Number, numberBytes("-2.5"), 0},
     NumberStyle::Exact,
     "-2.5",
     "-2.5"},
    {"NumberRaw",
     {"x", FieldKind::Number, numberBytes("1"), 0},
     NumberStyle::Raw,
     "hex 00 00 00 00 00 00 00 81",
     "1"},
    {"TextWithQuoteBackslashAndControl",
     {"t", FieldKind::Text, bytesOf("a\"b\\c\x01 "), 0},
     NumberStyle::Suite,
     R"("a\"b\\c\x01 ")",
     "hex 61 22 62 5c 63 01 20"},
    {"PlainTextLosesItsTrailingBlanks",
     {"t", FieldKind::Text, bytesOf("ab  "), 0},
     NumberStyle::Exact,
     R"("ab  ")",
     "ab"},
    {"TextThatLooksLikeAHexForm",
     {"t", FieldKind::Text, bytesOf("hex 41"), 0},
     NumberStyle::Suite,
     R"("hex 41")",
     "hex 68 65 78 20 34 31"},
    {"ByteRaw", {"b", FieldKind::Byte, {0xff}, 0}, NumberStyle::Raw, "hex ff", "hex ff"},
    {"Byte", {"b", FieldKind::Byte, {'F'}, 0}, NumberStyle::Suite, R"("F")", "F"},
};

class FieldShown : public ::testing::TestWithParam<FieldForm> {};

// Both forms are taken from the same field, which shows where they part: 0.1 is shown as .1, while
// the description carries every digit of the stored value, so nothing is lost in an export.
TEST_P(FieldShown, InEachStyleAndInADescription) {
  EXPECT_EQ(acctset::fieldText(GetParam().field, GetParam().style), GetParam().shown);
  EXPECT_EQ(acctset::descriptionText(GetParam().field), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(Forms, FieldShown, ::testing::ValuesIn(kFieldForms),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

// A change to the one account of the set and the row that export must then write for it.
struct CsvRow {
  const char* name;
  std::function<void(AccountRecord&)> change;
  std::string row;  // the row of record 2, without its line end
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const CsvRow& c, std::ostream* out) { *out << c.name; }

// The columns are the record number, key text, account text, last byte, bucket record number,
// period total and the twelve amounts. Zeros and empty columns mean different things: bucket
// record 2 exists and holds zeros, while record 1 is the AGE header, 5 is past the end and -1 is
// no record, so their amounts stay empty.
const CsvRow kCsvRows[] = {
    {"PlainTexts", [](AccountRecord&) {}, "2,1001,Hardware,F,3,-17.25,1,2,3,4,5,6,7,8,9,10,11,12"},
    {"AComma",
     [](AccountRecord& a) { a.accountText = FieldBytes<32>::leftJustified("Smith, Jones"); },
     "2,1001,\"Smith, Jones\",F,3,-17.25,1,2,3,4,5,6,7,8,9,10,11,12"},
    {"AQuoteIsDoubled",
     [](AccountRecord& a) { a.keyText = FieldBytes<12>::leftJustified("10\"01"); },
     "2,\"10\"\"01\",Hardware,F,3,-17.25,1,2,3,4,5,6,7,8,9,10,11,12"},
    {"ALastByteThatIsAComma", [](AccountRecord& a) { a.lastByte = ','; },
     "2,1001,Hardware,\",\",3,-17.25,1,2,3,4,5,6,7,8,9,10,11,12"},
    {"BucketRecordTwo", [](AccountRecord& a) { a.bucketRecordNumber = 2; },
     "2,1001,Hardware,F,2,-17.25,0,0,0,0,0,0,0,0,0,0,0,0"},
    {"TheAgeHeaderIsNoBucket", [](AccountRecord& a) { a.bucketRecordNumber = 1; },
     "2,1001,Hardware,F,1,-17.25,,,,,,,,,,,,"},
    {"ABucketTheAgeFileDoesNotHold", [](AccountRecord& a) { a.bucketRecordNumber = 5; },
     "2,1001,Hardware,F,5,-17.25,,,,,,,,,,,,"},
    {"ANegativeBucket", [](AccountRecord& a) { a.bucketRecordNumber = -1; },
     "2,1001,Hardware,F,-1,-17.25,,,,,,,,,,,,"},
};

class Csv : public ::testing::TestWithParam<CsvRow> {};

TEST_P(Csv, QuotesAsSpreadsheetsReadIt) {
  AccountSetBuilder builder({.keyHeaderText = " 2",
                             .indexRecordCount = 2,
                             .bucketCountText = " 3",
                             .periodText = " 1",
                             .flagText = "U"});
  builder.addAccount(3);
  // AGE record 2, all zeros, for the case that points the account at it.
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  // AGE record 3, the bucket the account uses unless the case changes it. It is also the last
  // record of the file, so 5 is out of reach.
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  AccountSet set = builder.set();
  // A reference into the set, so the edits below and the case's change reach the set that is
  // exported.
  AccountRecord& account = set.key.records[0];
  account.keyText = FieldBytes<12>::leftJustified("1001");
  account.accountText = FieldBytes<32>::leftJustified("Hardware");
  account.lastByte = 'F';
  account.periodTotal = amount("-17.25");
  GetParam().change(account);
  const std::string csv = acctset::exportCsv(set);
  // Skips the row of column names, which ends at the first CR LF; the 2 is the length of that line
  // end.
  const std::size_t start = csv.find("\r\n") + 2;
  // Compares everything after the column names, so an extra row or a missing line end at the close
  // fails too.
  EXPECT_EQ(csv.substr(start), GetParam().row + "\r\n");
}

// A bucket record count that overflows counts no records: export keeps every
// bucket record but the zero fill at the end.
TEST(Export, KeepsTheBucketsOfAnOverflowingCount) {
  AccountSetBuilder builder({.keyHeaderText = " 2",
                             .indexRecordCount = 2,
                             .bucketCountText = "99999",
                             .periodText = " 1",
                             .flagText = "U"});
  builder.addAccount(3);
  // The zero bucket comes first, as AGE record 2, and must be kept: dropping it would move the
  // next bucket from record 3, where the account looks for it.
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  // AGE record 4, zeros with nothing after them, is what export may leave out.
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  const nlohmann::json description = nlohmann::json::parse(acctset::exportJson(builder.set()));
  // The overflowing text is exported as it stands, so a set made from the description has the same
  // odd header.
  EXPECT_EQ(description["age"]["header"]["bucket record count"], "99999");
  // The two are AGE records 2 and 3, the zero bucket in front and the filled one.
  EXPECT_EQ(description["age"]["buckets"].size(), 2u) << description["age"].dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, Csv, ::testing::ValuesIn(kCsvRows),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
