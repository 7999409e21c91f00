// Descriptions as an attacker or a careless hand writes them, read in process:
// nesting without end, numbers and lengths beyond what the books hold, lengths
// that would cut records, keys given twice, number texts that are not wholly
// numbers, and values that would flood or drive a terminal. Each is refused with
// a short message that names the place, in the form a terminal shows safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "description/description.h"
#include "set_files.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

using acctset::setFromDescription;

std::string withAccount(const std::string& account) { return describedAccounts(account); }
std::string withBucket(const std::string& bucket) { return describedBuckets(bucket); }
std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  return text + std::string(depth, '}');
}

constexpr std::size_t kTenMegabytes = 10'000'000;
std::string repeated(char c, std::size_t count) { return std::string(count, c); }

struct Refusal {
  const char* name;
  std::string description;
  std::vector<std::string> messageParts;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class HostileDescription : public ::testing::TestWithParam<Refusal> {};

TEST_P(HostileDescription, IsRefusedWithAMessageNamingThePlace) {
  const std::string message = refusalOf(GetParam().description);
  ASSERT_FALSE(message.empty()) << "taken";
  for (const std::string& part : GetParam().messageParts) {
    EXPECT_NE(message.find(part), std::string::npos)
        << "missing \"" << part << "\" in: " << message;
  }
  EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
}

const Refusal kTooDeep[] = {
    {"Arrays65", "{\"key\": " + nested('[', ']', 64) + ", \"age\": {}}", {"d.json", "64 levels"}},
    {"Arrays50000", nested('[', ']', 50'000), {"d.json", "nests deeper than 64 levels"}},
    {"Arrays1000000", nested('[', ']', 1'000'000), {"d.json", "nests deeper than 64 levels"}},
    {"Objects1000000", nestedObjects(1'000'000), {"d.json", "nests deeper than 64 levels"}},
    {"InsideARecord",
     withAccount("{\"key text\": " + nested('[', ']', 100) + "}"),
     {"d.json", "nests deeper than 64 levels"}},
};
INSTANTIATE_TEST_SUITE_P(Nesting, HostileDescription, ::testing::ValuesIn(kTooDeep),
                         [](const auto& entry) { return std::string(entry.param.name); });

const Refusal kBeyondTheFormat[] = {
    {"PeriodTotal1e400", withAccount(R"({"period total": 1e400})"), {"d.json", "beyond the range"}},
    {"AmountMinus1e400", withBucket(R"({"amounts": [[-1e400]]})"), {"d.json", "beyond the range"}},
    {"TextField1e400", withAccount(R"({"key text": 1e400})"), {"d.json", "beyond the range"}},
    {"LengthOfATerabyte",
     R"({"key": {"length": 1000000000000}, "age": {}})",
     {"d.json: KEY, length: 1000000000000 bytes is more than an account file holds (1867847"}},
    {"LengthOfTheLargestInteger",
     R"({"key": {}, "age": {"length": 18446744073709551615}})",
     {"d.json: AGE, length: 18446744073709551615 bytes is more than an account file holds"}},
    {"LengthBeyondAnInteger",
     R"({"key": {"length": 1e30}, "age": {}})",
     {"d.json: KEY, length: takes a byte count"}},
    {"LengthOneByteTooMany",
     R"({"key": {"length": 1867848}, "age": {}})",
     {"d.json: KEY, length: 1867848 bytes is more than an account file holds"}},
    {"ATextOfTenMegabytes",
     withAccount(R"({"key text": ")" + repeated('x', kTenMegabytes) + R"("})"),
     {"d.json: byte ", "a value longer than 4096 bytes"}},
    {"ANumberOfTenMegabytes",
     withAccount(R"({"period total": )" + repeated('7', kTenMegabytes) + "}"),
     {"d.json: byte ", "a value longer than 4096 bytes"}},
    {"AKeyOfTenMegabytes",
     withAccount(R"({")" + repeated('k', kTenMegabytes) + R"(": 1})"),
     {"d.json: byte ", "a value longer than 4096 bytes"}},
    {"ManyValuesInAHeader",
     R"({"key": {"header": {"header number": [)" + std::string(200'000, '1') + "]}}, \"age\": {}}",
     {"d.json", "a value longer than 4096"}},
    {"AHeaderOfAMillionValues",
     [] {
       std::string values = "0";
       for (int i = 1; i < 1'000'000; ++i) values += ",0";
       return R"({"key": {"header": {"header number": [)" + values + "]}}, \"age\": {}}";
     }(),
     {"d.json", "holds more values than a description of an account set has"}},
    {"ARecordOfAMillionValues",
     [] {
       std::string values = "0";
       for (int i = 1; i < 1'000'000; ++i) values += ",0";
       return withAccount(R"({"key text": [)" + values + "]}");
     }(),
     {"d.json: KEY record 2, holds more values than a record has fields"}},
    {"RecordsPastTheLastRecordNumber",
     [] {
       std::string entries = "{}";
       for (int i = 1; i < 32767; ++i) entries += ",{}";
       return withAccount(entries);
     }(),
     {"d.json: KEY, accounts: holds more records than a record number reaches"}},
};
INSTANTIATE_TEST_SUITE_P(Sizes, HostileDescription, ::testing::ValuesIn(kBeyondTheFormat),
                         [](const auto& entry) { return std::string(entry.param.name); });

const Refusal kCuttingLengths[] = {
    {"KeyLengthZeroWithAnAccount",
     R"({"key": {"length": 0, "accounts": [{"key text": "A"}]}, "age": {}})",
     {"d.json: KEY, length: 0 bytes would cut the file's records and tail, which end at byte 114"}},
    {"KeyLengthInsideTheLastAccount",
     R"({"key": {"length": 113, "accounts": [{}]}, "age": {}})",
     {"d.json: KEY, length: 113 bytes", "end at byte 114"}},
    {"KeyLengthInsideTheTail",
     R"({"key": {"length": 116, "accounts": [{}], "tail": "hex 1a 1a 1a"}, "age": {}})",
     {"d.json: KEY, length: 116 bytes", "end at byte 117"}},
    {"TailWithoutRecords",
     R"({"key": {"length": 57, "tail": "hex 1a"}, "age": {}})",
     {"d.json: KEY, length: 57 bytes", "end at byte 58"}},
    {"AgeLengthCutsABucket",
     R"({"key": {}, "age": {"length": 100, "buckets": [{}]}})",
     {"d.json: AGE, length: 100 bytes", "end at byte 192"}},
};
INSTANTIATE_TEST_SUITE_P(Lengths, HostileDescription, ::testing::ValuesIn(kCuttingLengths),
                         [](const auto& entry) { return std::string(entry.param.name); });

const Refusal kKeysGivenTwice[] = {
    {"TopLevel", R"({"key": {}, "age": {}, "key": {}})", {"d.json: \"key\" is given twice"}},
    {"InAFile",
     R"({"key": {"length": 128, "length": 0}, "age": {}})",
     {"d.json: KEY, \"length\" is given twice"}},
    {"InAHeader",
     R"({"key": {}, "age": {"header": {"current period": 1, "current period": 2}}})",
     {"d.json: AGE, \"current period\" is given twice"}},
    {"InAnAccount",
     withAccount(R"({"key text": "A", "key text": "B"})"),
     {"d.json: KEY record 2, \"key text\" is given twice"}},
    {"InTheThirdAccount",
     withAccount(R"({}, {}, {"period total": 1, "period total": 1})"),
     {"d.json: KEY record 4, \"period total\" is given twice"}},
    {"InABucket",
     withBucket(R"({"amounts": [], "amounts": []})"),
     {"d.json: AGE record 2, \"amounts\" is given twice"}},
    {"AccountsTwice",
     R"({"key": {"accounts": [{}], "accounts": [{}]}, "age": {}})",
     {"d.json: KEY, \"accounts\" is given twice"}},
};
INSTANTIATE_TEST_SUITE_P(Duplicates, HostileDescription, ::testing::ValuesIn(kKeysGivenTwice),
                         [](const auto& entry) { return std::string(entry.param.name); });

const Refusal kNotWhollyNumbers[] = {
    {"LetterInside",
     withAccount(R"({"period total": "12O.50"})"),
     {"d.json: KEY record 2, period total: \"12O.50\" is not wholly a number", "\"suite \""}},
    {"Letters",
     withBucket(R"({"amounts": [["abc"]]})"),
     {"d.json: AGE record 2, amount slot 1: \"abc\" is not wholly a number"}},
    {"NaN", withBucket(R"({"amounts": [[0, "NaN"]]})"), {"amount slot 2: \"NaN\" is not wholly"}},
    {"Infinity", withAccount(R"({"period total": "inf"})"), {"\"inf\" is not wholly a number"}},
    {"SignAlone", withAccount(R"({"period total": "-"})"), {"\"-\" is not wholly a number"}},
    {"Empty", withAccount(R"({"period total": ""})"), {"\"\" is not wholly a number"}},
    {"TrailingText",
     withAccount(R"({"period total": "10 EUR"})"),
     {"\"10 EUR\" is not wholly a number"}},
    {"PointAlone", withAccount(R"({"period total": "."})"), {"\".\" is not wholly a number"}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, HostileDescription, ::testing::ValuesIn(kNotWhollyNumbers),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Values echoed in messages: quoted, control bytes escaped, cut to a readable
// length with the whole length told.
const Refusal kEchoedValues[] = {
    {"EscapeInALongText",
     withAccount(R"({"key text": "\u001b[31mRED)" + std::string(3000, 'x') + R"("})"),
     {"d.json: KEY record 2, key text: \"\\x1b[31mRED", "...\" (3008 bytes) is longer than"}},
    {"EscapeInAFileName",
     R"({"key": {}, "age": {}, "k\u001b": {}})",
     {"d.json: \"k\\x1b\" is not a file of an account set"}},
    {"ALongMisspeltField",
     withAccount(R"({")" + std::string(1000, 'f') + R"(": 1})"),
     {"d.json: KEY record 2, \"ffff", "...\" (1000 bytes): is not a field of the books"}},
    {"ALongHexForm",
     withAccount(R"({"key text": "hex )" + std::string(2000, 'g') + R"("})"),
     {"key text: \"hex gggg", "(2004 bytes) is not a hex form"}},
    {"ALongNumberText",
     withAccount(R"({"period total": "1)" + std::string(2000, 'x') + R"("})"),
     {"period total: \"1xxx", "(2001 bytes) is not wholly a number"}},
};
INSTANTIATE_TEST_SUITE_P(Messages, HostileDescription, ::testing::ValuesIn(kEchoedValues),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(RefusedMessage, HoldsNoControlByteOnceMadePrintable) {
  for (const Refusal& refusal : kEchoedValues) {
    const std::string shown = acctset::printableMessage(refusalOf(refusal.description));
    for (char c : shown) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << refusal.name;
  }
}

// What the suite reads, taken: a text that is a number to its last byte, and
// any text with "suite " before it, read as the suite reads it.
struct TakenNumber {
  const char* given;
  const char* asTheSuiteWrites;  // the same value as a plain number text
};

const TakenNumber kTakenNumbers[] = {
    {R"("suite 12O.50")", "12"},
    {R"("suite abc")", "0"},
    {R"("suite -")", "0"},
    {R"("suite ")", "0"},
    {R"("suite 1E3X")", "1000"},
    {R"(" 1 2 ")", "12"},
    {R"("&HFF")", "255"},
    {R"("1E3")", "1000"},
    {R"("12%")", "12"},
    {R"("-0.5")", "-0.5"},
    {"2.5", "2.5"},
};

TEST(NumberText, WhollyANumberOrAskedForTheSuitesReading) {
  for (const TakenNumber& number : kTakenNumbers) {
    const std::string message =
        refusalOf(withAccount(R"({"period total": )" + std::string(number.given) + "}"));
    ASSERT_EQ(message, "") << number.given;
    const AccountSet set = setFromDescription(
        withAccount(R"({"period total": )" + std::string(number.given) + "}"), "d.json");
    EXPECT_EQ(set.key.records.at(0).periodTotal.bytes, amount(number.asTheSuiteWrites).bytes)
        << number.given;
  }
}

// Lengths that keep every byte are taken: up to the format's largest file, and
// one inside the header record when nothing follows it.
TEST(Length, ThatKeepsEveryRecordAndTheTailIsTaken) {
  for (const char* description :
       {R"({"key": {"length": 114, "accounts": [{}]}, "age": {}})",
        R"({"key": {"length": 117, "accounts": [{}], "tail": "hex 1a 1a 1a"}, "age": {}})",
        R"({"key": {"length": 1867847}, "age": {"length": 3145760}})",
        R"({"key": {"length": 10}, "age": {"length": 0}})"}) {
    EXPECT_EQ(refusalOf(description), "") << description;
  }
}

}  // namespace
}  // namespace closeout::testing
