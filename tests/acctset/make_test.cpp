// make: numbers given as the suite reads them, defaults, and bad input refused
// with a message naming the file, record and field, and nothing written.
#include <gtest/gtest.h>

#include "acctset/acctset_support.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

// The total is spliced in as raw JSON, so the caller chooses its type: 10 gives a JSON number,
// while the same digits in quotes give a text. The index record count is 2 because it counts the
// header record as well as the one account. No buckets are listed although the account points at
// bucket record 3, and make accepts that.
std::string describeWithTotal(const std::string& total) {
  return R"({"key": {"header": {"index record count": 2},
                      "accounts": [{"bucket record number": 3, "period total": )" +
         total + R"(}]},
             "age": {"header": {"current period": " 1", "close-out flag": "U"}}})";
}

// One number as a description gives it and the eight bytes make must store for it. A text form
// carries its own JSON quotes in the given string, since that string goes into the description
// unchanged.
struct NumberCase {
  const char* name;
  const char* given;  // as JSON
  std::array<std::uint8_t, 8> bytes;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

// The suite's own readings of number texts, and the stored bytes they give.
const NumberCase kNumbers[] = {
    {"PointOne", R"("0.1")", {0xcd, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0x4c, 0x7d}},
    {"TenAsText", R"("10")", {0, 0, 0, 0, 0, 0, 0x20, 0x84}},
    {"TenAsJsonNumber", "10", {0, 0, 0, 0, 0, 0, 0x20, 0x84}},
    {"MinusHundredMillion", R"("-100000000")", {0, 0, 0, 0, 0x20, 0xbc, 0xbe, 0x9b}},
    {"RadixHex", R"("&HFFFF")", {0, 0, 0, 0, 0, 0, 0x80, 0x81}},
    {"BlanksBetweenDigits", R"(" 1 2 ")", {0, 0, 0, 0, 0, 0, 0x40, 0x84}},
    {"OneE38", R"("1E38")", {0x89, 0x0d, 0xb5, 0x50, 0x99, 0x76, 0x16, 0xff}},
    {"FiveEMinus39", R"("5E-39")", {0x23, 0xc7, 0x53, 0xed, 0xdc, 0xc7, 0x59, 0x01}},
    {"OneEMinus39IsZero", R"("1E-39")", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"HexFormOfAClearedZero", R"("hex 00 00 00 00 00 00 3e 00")", {0, 0, 0, 0, 0, 0, 0x3e, 0}},
    {"HexFormOfTheLargest",
     R"("hex ff ff ff ff ff ff 7f ff")",
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff}},
};

// Holds no state; it exists to hand one row of kNumbers to the test body.
class MakeNumber : public ::testing::TestWithParam<NumberCase> {};

// Runs the real command on a description file and reads the set back from disk, so the number
// passes through JSON reading, conversion and file writing before it is compared.
TEST_P(MakeNumber, StoresTheBytesTheSuiteWould) {
  TempDir dir;
  writeText(dir / "d.json", describeWithTotal(GetParam().given));
  const AcctsetResult made = runAcctset({"make", (dir / "d.json").string(), (dir / "S").string()});
  // Stops here when make failed, as there would be no set to read; its error text then explains
  // the failure.
  ASSERT_EQ(made.status, 0) << made.err;
  const AccountSet set = readAccountSetIn(dir.path(), "S");
  // The division is of whole numbers: 128 / 57 is 2, the header and one account. The header is not
  // among the records, hence the + 1, and the 14 bytes left in the block must not turn up as
  // another record.
  ASSERT_EQ(set.key.records.size() + 1, 128u / 57u);  // one block of 57-byte records
  // Bytes are compared, not values, because the table holds two forms of zero: 1E-39 must become
  // eight zero bytes, while the hex form must keep its 3e byte.
  EXPECT_EQ(set.key.records[0].periodTotal.bytes, GetParam().bytes) << GetParam().given;
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Texts, MakeNumber, ::testing::ValuesIn(kNumbers),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Leaves out the KEY header, the bucket count and most amounts, and checks what make puts in their
// place. The amounts mix JSON numbers and a text, which are read alike.
TEST(Make, FillsWhatADescriptionLeavesOutAsTheSuiteWould) {
  TempDir dir;
  writeText(dir / "d.json",
            R"({"key": {"accounts": [{"key text": "1001", "bucket record number": 3}]},
    "age": {"header": {"current period": 2, "close-out flag": "U"},
            "buckets": [{}, {"amounts": [[1, 2.5], [], ["-3"]]}]}})");
  ASSERT_EQ(runAcctset({"make", (dir / "d.json").string(), (dir / "S").string()}).status, 0);
  // A header and one account take 2 * 57 = 114 bytes, which are filled up to one block of 128.
  EXPECT_EQ(fs::file_size(dir / "S.KEY"), 128u);
  // A header and two buckets take 3 * 96 = 288 bytes, which are filled up to three blocks of 128.
  EXPECT_EQ(fs::file_size(dir / "S.AGE"), 384u);
  const AccountSet set = readAccountSetIn(dir.path(), "S");
  // Derived from the description: one account plus the header record.
  EXPECT_EQ(set.key.header.indexRecordCount, 2);
  EXPECT_EQ(set.key.records[0].keyText.text(), "1001        ");
  // Also derived, from two buckets plus the header. The number is stored as text with a blank
  // before it, then padded to the eight bytes of the field.
  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), " 3      ");
  EXPECT_EQ(set.age.header.currentPeriodText.text(), " 2      ");
  EXPECT_EQ(set.age.header.closeOutFlagField.text(), "U       ");
  // The amounts come in rows of four periods, so row r, column p is slot 4 * (r - 1) + p. The
  // first row fills slots 1 and 2, the empty second row leaves slot 5 at zero, and -3 at the start
  // of the third row lands in slot 9. These belong to the second bucket; the first was given as an
  // empty object.
  EXPECT_EQ(set.age.records[1].amount(1).bytes, amount("1").bytes);
  EXPECT_EQ(set.age.records[1].amount(2).bytes, amount("2.5").bytes);
  EXPECT_EQ(set.age.records[1].amount(5).bytes, amount("0").bytes);
  EXPECT_EQ(set.age.records[1].amount(9).bytes, amount("-3").bytes);
}

// A description make must refuse, with the pieces its message must contain. The pieces are looked
// for separately, so their order and the words between them are free to change.
struct BadInput {
  const char* name;
  const char* description;
  std::vector<const char*> messageParts;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

// Record numbers in the messages count from 1 with the header as record 1, so the first account is
// KEY record 2 and the second, as in BucketNumberNotWhole, is KEY record 3. Amounts are named by
// slot: the second value of the first row is slot 2.
const BadInput kBadInputs[] = {
    {"BrokenJson", R"({"key": {"accounts": [}})", {"d.json", "not JSON"}},
    {"NotASet", R"([1, 2])", {"d.json", "not a JSON object"}},
    {"NoAgeFile", R"({"key": {}})", {"d.json", "\"age\""}},
    {"CountOutOfRange",
     R"({"key": {"header": {"index record count": 40000}}, "age": {}})",
     {"d.json", "KEY record 1, index record count", "40000", "16-bit"}},
    {"BucketNumberNotWhole",
     R"({"key": {"accounts": [{}, {"bucket record number": 3.5}]}, "age": {}})",
     {"d.json", "KEY record 3, bucket record number", "whole number"}},
    {"AmountOverflows",
     R"({"key": {}, "age": {"buckets": [{"amounts": [["0", "1E39"]]}]}})",
     {"d.json", "AGE record 2, amount slot 2", "1E39"}},
    {"MisspeltField",
     R"({"key": {"accounts": [{"acount text": "x"}]}, "age": {}})",
     {"d.json", "KEY record 2, acount text", "not a field"}},
    {"TextTooLong",
     R"({"key": {"accounts": [{"key text": "ABCDEFGHIJKLM"}]}, "age": {}})",
     {"d.json", "KEY record 2, key text", "12 bytes"}},
    {"RecordOutOfPlace",
     R"({"key": {"accounts": [{"record": 5}]}, "age": {}})",
     {"d.json", "KEY record 2, record", "record 2"}},
    {"HexNumberOfSevenBytes",
     R"({"key": {"accounts": [{"period total": "hex 00 00 00 00 00 00 81"}]}, "age": {}})",
     {"d.json", "KEY record 2, period total", "eight bytes"}},
    {"HexNumberWithoutBlanks",
     R"({"key": {"accounts": [{"period total": "hex 0000000000000081"}]}, "age": {}})",
     {"d.json", "KEY record 2, period total", "eight bytes"}},
    {"TailNotHex", R"({"key": {"tail": "1a"}, "age": {}})", {"d.json", "KEY", "tail"}},
};

class MakeRefuses : public ::testing::TestWithParam<BadInput> {};

// Bad input ends with status 2 and an empty standard output; the message goes to the error stream
// alone.
TEST_P(MakeRefuses, NamesWhereAndWritesNothing) {
  TempDir dir;
  writeText(dir / "d.json", GetParam().description);
  const AcctsetResult made = runAcctset({"make", (dir / "d.json").string(), (dir / "S").string()});
  EXPECT_EQ(made.status, 2);
  EXPECT_EQ(made.out, "");
  for (const char* part : GetParam().messageParts) {
    EXPECT_NE(made.err.find(part), std::string::npos)
        << "missing \"" << part << "\" in: " << made.err;
  }
  // The whole listing is compared, so a half-written set or a leftover temporary file fails the
  // test too.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"d.json"});
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MakeRefuses, ::testing::ValuesIn(kBadInputs),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The two descriptions differ only in their period total, which tells afterwards whose set is on
// disk.
TEST(Make, ReplacesAnExistingSetOnlyWithForce) {
  TempDir dir;
  writeText(dir / "one.json", describeWithTotal("1"));
  writeText(dir / "two.json", describeWithTotal("2"));
  const std::string set = (dir / "S").string();
  ASSERT_EQ(runAcctset({"make", (dir / "one.json").string(), set}).status, 0);
  // Taken before the refused run, to show that the refusal left the file as it was.
  const Bytes key = readBytes(dir / "S.KEY");

  const AcctsetResult refused = runAcctset({"make", (dir / "two.json").string(), set});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(set + ".KEY: exists already"), std::string::npos) << refused.err;
  EXPECT_EQ(readBytes(dir / "S.KEY"), key);

  ASSERT_EQ(runAcctset({"make", "--force", (dir / "two.json").string(), set}).status, 0);
  EXPECT_EQ(readAccountSetIn(dir.path(), "S").key.records[0].periodTotal.bytes, amount("2").bytes);
  // --force takes the set's lock, made in .closeout where it was missing.
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{".closeout", "S.AGE", "S.KEY", "one.json", "two.json"}));
}

// The message is compared whole: it names the directory that is missing, not the set or the
// description, and the directory is not created.
TEST(Make, IntoAMissingDirectoryNamesItMissingAndLeavesNothing) {
  TempDir dir;
  writeText(dir / "d.json", describeWithTotal("1"));
  const AcctsetResult made =
      runAcctset({"make", (dir / "d.json").string(), (dir / "missing" / "S").string()});
  EXPECT_EQ(made.status, 2);
  EXPECT_EQ(made.err, "acctset: " + (dir / "missing").string() + ": no such directory\n");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"d.json"});
}

struct MissingInput {
  std::vector<std::string> arguments;  // "@" stands for the scratch directory
  const char* message;
};

TEST(BadInput, EveryCommandNamesAMissingFile) {
  TempDir dir;
  const std::string missing = (dir / "NONE").string();
  // The make case adds .json to the missing name, so its message still contains that name and the
  // same checks serve for each command.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", missing},
        {"check", missing},
        {"export", missing},
        {"export", "--csv", missing},
        {"diff", missing, missing},
        {"preview", missing},
        {"make", missing + ".json", (dir / "S").string()}}) {
    const AcctsetResult result = runAcctset(arguments);
    EXPECT_EQ(result.status, 2) << arguments[0];
    EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("no such file"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Neither the reading commands nor the failed make may leave a file behind.
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Covers no subcommand, an unknown one, a missing set name and two number styles given together.
TEST(BadInput, UsageErrorsEndWithStatusTwo) {
  EXPECT_EQ(runAcctset({}).status, 2);
  EXPECT_EQ(runAcctset({"frobnicate"}).status, 2);
  EXPECT_EQ(runAcctset({"show"}).status, 2);
  EXPECT_EQ(runAcctset({"show", "--exact", "--raw", "X"}).status, 2);
}

TEST(Help, TheProgramAndEverySubcommandHaveIt) {
  const AcctsetResult top = runAcctset({"--help"});
  EXPECT_EQ(top.status, 0);
  // The list is written out by hand, so a new subcommand is checked only once it is added here.
  for (const char* command : {"show", "check", "diff", "export", "make", "preview"}) {
    EXPECT_NE(top.out.find(command), std::string::npos) << command;
    const AcctsetResult help = runAcctset({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("acctset ") + command), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace closeout::testing
