// export -> make -> export gives back both files byte for byte, for sets with odd
// bytes and files of every shape.
#include <gtest/gtest.h>

#include <functional>

#include "acctset/acctset_support.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

// Takes the eight bytes as they are, with no conversion from a decimal, so a case can store
// patterns that no amount text would give. The last byte is the exponent, and the top bit of the
// one before it is the sign.
MbfDouble bytesNumber(std::array<std::uint8_t, 8> bytes) { return MbfDouble{bytes}; }

// The valid set each shape starts from: three accounts and four bucket records. The counts 4 and 5
// take in the header as well, as do the lengths 4 * 57 and 5 * 96 below. Shapes index these
// records directly, so removing one here can break them.
AccountSet baseSet() {
  AccountSetBuilder builder({.keyHeaderText = "10",
                             .indexRecordCount = 4,
                             .bucketCountText = " 5",
                             .periodText = " 2",
                             .flagText = "U"});
  builder.addAccount(3);
  builder.addAccount(4);
  builder.addAccount(5);
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  builder.addBucketTexts({"0.1", "-1250.75", "1E20", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  builder.addBucketTexts({"99.99", "0", "0", "-5", "0", "0", "0", "0", "0", "0", "0", "7"});
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  return builder.set();
}

// The list may be shorter than the field, and the bytes after it stay as a new FieldBytes has
// them. It must not be longer than N, since the copy does not check.
template <std::size_t N>
FieldBytes<N> rawBytes(std::initializer_list<std::uint8_t> bytes) {
  FieldBytes<N> field;
  std::copy(bytes.begin(), bytes.end(), field.bytes.begin());
  return field;
}

struct Shape {
  const char* name;
  // Edits a fresh base set in place before it is written, so no shape sees another's changes.
  std::function<void(AccountSet&)> change;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Shape& c, std::ostream* out) { *out << c.name; }

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
const Shape kShapes[] = {
    {"ZerosWithBytesLeft",
     [](AccountSet& set) {
       // An exponent byte of 0 makes the number zero whatever the other seven bytes hold. Exported
       // as a plain 0, it would come back without its 0x23.
       set.age.records[0].amount(1) = bytesNumber({0, 0, 0, 0, 0, 0, 0x23, 0});
       set.age.records[0].amount(2) = bytesNumber({0, 0, 0, 0, 0, 0, 0xbe, 0});
       set.age.records[0].amount(3) = bytesNumber({0, 0, 0, 0, 0, 0, 0x3e, 0});
       // Low bytes and the sign bit are set, yet this too counts as zero.
       set.age.records[0].amount(4) = bytesNumber({1, 2, 3, 4, 5, 6, 0x80, 0});
       set.key.records[0].periodTotal = bytesNumber({0, 0, 0, 0, 0, 0, 0x3e, 0});
       set.key.records[1].periodTotal = bytesNumber({0, 0, 0, 0, 0, 0, 0x23, 0});
     }},
    {"ExponentBytesOneAnd255",
     [](AccountSet& set) {
       // The smallest positive number: exponent byte 1 with an empty mantissa is 0.5 * 2^(1 -
       // 128), or 2^-128.
       set.age.records[1].amount(1) = bytesNumber({0, 0, 0, 0, 0, 0, 0, 1});
       set.age.records[1].amount(2) = bytesNumber({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1});
       set.age.records[1].amount(3) = bytesNumber({0x23, 0xc7, 0x53, 0xed, 0xdc, 0xc7, 0x59, 1});
       // The largest positive number, just under 2^127. The next line sets the sign bit as well,
       // which gives its negative.
       set.age.records[1].amount(4) = bytesNumber({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff});
       set.age.records[1].amount(5) = bytesNumber({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
       set.age.records[1].amount(6) = bytesNumber({0x89, 0x0d, 0xb5, 0x50, 0x99, 0x76, 0x16, 0xff});
       set.age.records[1].amount(7) = bytesNumber({0, 0, 0, 0, 0, 0, 0, 0xff});
       set.key.records[2].periodTotal = bytesNumber({0x01, 0, 0, 0, 0, 0, 0x80, 1});
     }},
    {"TextFieldsWithControlBytes",
     [](AccountSet& set) {
       // Fills all twelve bytes. In JSON the quote, the backslash and the control bytes below 0x20
       // need escapes, and 0xff alone is not valid UTF-8.
       set.key.header.numberText =
           rawBytes<12>({0, 1, 2, 3, '\r', '\n', 0x1a, 0x7f, 0xff, '"', '\\', ' '});
       // Ordinary text that reads like a list of hex bytes must come back as these same
       // characters.
       set.key.records[0].keyText = FieldBytes<12>::leftJustified("hex 41 42");
       set.key.records[0].accountText = FieldBytes<32>::leftJustified("Smith, \"Jones\" & Co\t\\");
       set.key.records[1].accountText =
           rawBytes<32>({'A', 0, 'B', 0x1b, '[', '2', 'J', 0x8e, 0x99});
       set.key.records[2].lastByte = 0;
       set.key.records[1].lastByte = 0xff;
       set.age.header.closeOutFlagField = rawBytes<8>({'U', 0, 0, 0, 0, 0, 0, 0x0c});
       set.age.header.field2 = FieldBytes<8>::leftJustified("   x   ");
     }},
    {"FileEndingMidRecord",
     [](AccountSet& set) {
       set.key.tail = {0x1a, 0x00, 0x41, 0x00, 0x00};
       // The header and three records take 228 bytes and the tail 5, so the length is 233. Tail
       // and length have to be changed together.
       set.key.length = 4 * 57 + 5;
       set.age.tail = {0x00, 0x00, 0x42};
       set.age.length = 5 * 96 + 3;
     }},
    {"FileEndingMidBlockAtRecordEnd",
     [](AccountSet& set) {
       set.key.tail.clear();
       set.key.length = 4 * 57;
       set.age.tail.clear();
       set.age.length = 5 * 96;
     }},
    {"TailOfZerosCutShort",
     [](AccountSet& set) {
       // Only the KEY file changes. Its three zeros must come back as exactly three, for a length
       // of 231.
       set.key.tail = {0, 0, 0};
       set.key.length = 4 * 57 + 3;
     }},
    {"StaleRecordsPastTheCounts",
     [](AccountSet& set) {
       // Lowers the counts but removes no record, so the export must also carry what lies beyond
       // them.
       set.key.header.indexRecordCount = 2;
       set.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified(" 2");
       set.key.records.push_back(AccountRecord{});
       set.key.records.back().keyText = FieldBytes<12>::leftJustified("stale");
       set.key.records.push_back(AccountRecord{});  // zeros, then the block's zero fill
       // Comes after both additions, because they move the end of the KEY file.
       endAtWholeBlocks(set);
     }},
    {"ShorterThanOneRecord",
     [](AccountSet& set) {
       set.key.records.clear();
       set.key.tail.clear();
       // 30 is less than one 57-byte record and 95 is one byte short of 96, so each file ends
       // inside its header.
       set.key.length = 30;
       set.age.records.clear();
       set.age.tail.clear();
       set.age.length = 95;
     }},
    {"EmptyFiles",
     [](AccountSet& set) {
       set = AccountSet{};
       set.key.length = 0;
       set.age.length = 0;
     }},
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

// The set is written straight to disk, not through make, so the starting bytes do not depend on
// the command under test. The status checks stop the test early, as each step feeds on the output
// of the one before.
TEST_P(RoundTrip, ExportMakeExportGivesTheSameBytes) {
  TempDir dir;
  AccountSet set = baseSet();
  GetParam().change(set);
  writeSet(dir.path(), "ODD", set);
  const std::string original = (dir / "ODD").string();

  const AcctsetResult first = runAcctset({"export", original});
  ASSERT_EQ(first.status, 0) << first.err;
  writeText(dir / "odd.json", first.out);
  const AcctsetResult made =
      runAcctset({"make", (dir / "odd.json").string(), (dir / "COPY").string()});
  ASSERT_EQ(made.status, 0) << made.err;

  EXPECT_EQ(readBytes(dir / "COPY.KEY"), readBytes(dir / "ODD.KEY"));
  EXPECT_EQ(readBytes(dir / "COPY.AGE"), readBytes(dir / "ODD.AGE"));
  const AcctsetResult second = runAcctset({"export", (dir / "COPY").string()});
  // The two exports are of sets with different base names, so the description must not contain the
  // name or path of its set.
  EXPECT_EQ(second.out, first.out);
  // Nothing but the two files and the description.
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"COPY.AGE", "COPY.KEY", "ODD.AGE", "ODD.KEY", "odd.json"}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTrip, ::testing::ValuesIn(kShapes),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Here the start is a description, not a pair of files. The comparison is between the files made
// from the sample and from its export, so the two texts may differ in layout.
TEST(RoundTrip, TheBundledSampleDescriptionExportsAsItself) {
  TempDir dir;
  const std::string sample = std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json";
  ASSERT_EQ(runAcctset({"make", sample, (dir / "ACME").string()}).status, 0);
  const AcctsetResult exported = runAcctset({"export", (dir / "ACME").string()});
  writeText(dir / "again.json", exported.out);
  ASSERT_EQ(runAcctset({"make", (dir / "again.json").string(), (dir / "AGAIN").string()}).status,
            0);
  EXPECT_EQ(readBytes(dir / "AGAIN.KEY"), readBytes(dir / "ACME.KEY"));
  EXPECT_EQ(readBytes(dir / "AGAIN.AGE"), readBytes(dir / "ACME.AGE"));
}

}  // namespace
}  // namespace closeout::testing
