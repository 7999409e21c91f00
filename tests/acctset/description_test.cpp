// Descriptions read in process: every kind of value a description can get wrong
// is refused with a message naming the file, the record and the field; the
// forms a description may take for a value all give the bytes the books hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "description/description.h"
#include "set_files.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

using acctset::InputError;
using acctset::setFromDescription;

struct Refusal {
  const char* name;
  std::string description;
  std::vector<std::string> messageParts;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// An "accounts" array of `count` empty records.
std::string emptyEntries(std::size_t count) {
  std::string entries = "[";
  for (std::size_t i = 0; i < count; ++i) entries += i == 0 ? "{}" : ",{}";
  return entries + "]";
}

std::string withAccount(const std::string& account) {
  return R"({"key": {"accounts": [)" + account + R"(]}, "age": {}})";
}
std::string withKey(const std::string& key) { return R"({"key": )" + key + R"(, "age": {}})"; }
std::string withAge(const std::string& age) { return R"({"key": {}, "age": )" + age + "}"; }
std::string withBucket(const std::string& bucket) {
  return withAge(R"({"buckets": [)" + bucket + "]}");
}

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> kRefusals = {
      {"UnknownFile",
       R"({"key": {}, "age": {}, "ages": {}})",
       {"d.json: \"ages\" is not a file of an account set"}},
      {"NoKeyFile", R"({"age": {}})", {"d.json: describes no account set"}},
      {"KeyNotAnObject", withKey("[]"), {"d.json: KEY: is not a JSON object"}},
      {"AgeNotAnObject", withAge("7"), {"d.json: AGE: is not a JSON object"}},
      {"UnknownKeyMember",
       withKey(R"({"lenght": 128})"),
       {"d.json: KEY, lenght: is not a field of the books"}},
      {"KeyHeaderNotAnObject",
       withKey(R"({"header": "x"})"),
       {"d.json: KEY record 1: is not a JSON object"}},
      {"KeyHeaderUnknownField",
       withKey(R"({"header": {"count": 1}})"),
       {"d.json: KEY record 1, count: is not a field"}},
      {"AccountsNotAnArray",
       withKey(R"({"accounts": {}})"),
       {"d.json: KEY, accounts: takes a JSON array"}},
      {"AccountNotAnObject", withAccount("[]"), {"d.json: KEY record 2: is not a JSON object"}},
      {"RecordNotANumber",
       withAccount(R"({"record": "2"})"),
       {"d.json: KEY record 2, record: \"2\" is not its place in the file (record 2)"}},
      {"RecordOfTheNextAccount",
       withAccount(R"({"record": 2}, {"record": 2})"),
       {"d.json: KEY record 3, record: 2 is not its place in the file (record 3)"}},
      {"TextGivenTrue",
       withAccount(R"({"key text": true})"),
       {"d.json: KEY record 2, key text: takes a text or a number"}},
      {"TextGivenNull",
       withAccount(R"({"account text": null})"),
       {"d.json: KEY record 2, account text: takes a text or a number"}},
      {"TextHexFormOddDigit",
       withAccount(R"({"key text": "hex 4"})"),
       {"d.json: KEY record 2, key text: \"hex 4\" is not a hex form"}},
      {"TextHexFormNotHex",
       withAccount(R"({"key text": "hex 4g"})"),
       {"d.json: KEY record 2, key text: \"hex 4g\" is not a hex form"}},
      {"TextHexFormBelowTheDigits",
       withAccount(R"({"key text": "hex /1"})"),
       {"d.json: KEY record 2, key text: \"hex /1\" is not a hex form"}},
      {"TextHexFormBetweenDigitsAndLetters",
       withAccount(R"({"key text": "hex 1:"})"),
       {"d.json: KEY record 2, key text: \"hex 1:\" is not a hex form"}},
      {"TextHexFormPastCapitalF",
       withAccount(R"({"key text": "hex G1"})"),
       {"d.json: KEY record 2, key text: \"hex G1\" is not a hex form"}},
      {"TextNegativeNumberTooLong",
       withAccount(R"({"last byte": -7})"),
       {"d.json: KEY record 2, last byte: \"-7\" is longer than the field's 1 bytes"}},
      {"TextHexFormTooLong",
       withAccount(R"({"last byte": "hex 41 42"})"),
       {"d.json: KEY record 2, last byte: \"AB\" is longer than the field's 1 bytes"}},
      {"TextNumberBeyondTheRange",
       withAccount(R"({"key text": 1e39})"),
       {"d.json: KEY record 2, key text: \"1e+39\" is beyond the range of the books' numbers"}},
      {"TextNumberTooLong",
       withAccount(R"({"last byte": 10})"),
       {"d.json: KEY record 2, last byte: \" 10\" is longer than the field's 1 bytes"}},
      {"WholeNumberGivenText",
       withAccount(R"({"index count": "3"})"),
       {"d.json: KEY record 2, index count: takes a whole number"}},
      {"WholeNumberGivenFalse",
       withAccount(R"({"bucket record number": false})"),
       {"d.json: KEY record 2, bucket record number: takes a whole number"}},
      {"WholeNumberJustAbove",
       withAccount(R"({"index count": 32768})"),
       {"d.json: KEY record 2, index count: 32768 is out of the 16-bit range"}},
      {"WholeNumberJustBelow",
       withAccount(R"({"index count": -32769})"),
       {"d.json: KEY record 2, index count: -32769 is out of the 16-bit range"}},
      {"WholeNumberLargestUnsigned",
       withAccount(R"({"bucket record number": 18446744073709551615})"),
       {"KEY record 2, bucket record number: 18446744073709551615 is out of the 16-bit range"}},
      {"WholeNumberHugeNegative",
       withAccount(R"({"bucket record number": -9223372036854775808})"),
       {"-9223372036854775808 is out of the 16-bit range"}},
      {"NumberGivenTrue",
       withAccount(R"({"period total": true})"),
       {"d.json: KEY record 2, period total: takes a number, a text the suite reads as one"}},
      {"NumberGivenAnArray",
       withAccount(R"({"period total": [1]})"),
       {"KEY record 2, period total: takes a number"}},
      {"NumberGivenAnObject",
       withAccount(R"({"period total": {}})"),
       {"KEY record 2, period total: takes a number"}},
      {"NumberTextBeyondTheRange",
       withAccount(R"({"period total": "-2E38"})"),
       {"KEY record 2, period total: \"-2E38\" is beyond the range"}},
      {"JsonNumberBeyondTheRange",
       withAccount(R"({"period total": 2e38})"),
       {"KEY record 2, period total: \"2e+38\" is beyond the range"}},
      {"HexNumberNotHex",
       withAccount(R"({"period total": "hex 00 00 00 00 00 00 00 8g"})"),
       {"KEY record 2, period total:", "is not eight bytes in hex"}},
      {"TooManyAccounts",
       withKey(R"({"accounts": )" + emptyEntries(32767) + "}"),
       {"d.json: KEY, accounts: holds more records than a record number reaches"}},
      {"TailGivenANumber", withKey(R"({"tail": 26})"), {"d.json: KEY, tail: takes a hex form"}},
      {"TailHexFormBroken",
       withAge(R"({"tail": "hex 1"})"),
       {"d.json: AGE, tail: takes a hex form"}},
      {"LengthNegative", withKey(R"({"length": -1})"), {"d.json: KEY, length: takes a byte count"}},
      {"LengthFractional",
       withAge(R"({"length": 128.5})"),
       {"d.json: AGE, length: takes a byte count"}},
      {"LengthAsText",
       withAge(R"({"length": "128"})"),
       {"d.json: AGE, length: takes a byte count"}},
      {"UnknownAgeMember",
       withAge(R"({"bucket": []})"),
       {"d.json: AGE, bucket: is not a field of the books"}},
      {"AgeHeaderNotAnObject",
       withAge(R"({"header": [1]})"),
       {"d.json: AGE record 1: is not a JSON object"}},
      {"AgeHeaderUnknownField",
       withAge(R"({"header": {"field 13": ""}})"),
       {"d.json: AGE record 1, field 13: is not a field"}},
      {"AgeHeaderTextTooLong",
       withAge(R"({"header": {"field 12": "123456789"}})"),
       {"d.json: AGE record 1, field 12: \"123456789\" is longer than the field's 8 bytes"}},
      {"AgeHeaderCountGivenAnArray",
       withAge(R"({"header": {"bucket record count": []}})"),
       {"d.json: AGE record 1, bucket record count: takes a text or a number"}},
      {"BucketsNotAnArray",
       withAge(R"({"buckets": "none"})"),
       {"d.json: AGE, buckets: takes a JSON array"}},
      {"BucketNotAnObject", withBucket("[]"), {"d.json: AGE record 2: is not a JSON object"}},
      {"BucketUnknownMember",
       withBucket(R"({"amount": []})"),
       {"d.json: AGE record 2, amount: is not a field of the books"}},
      {"BucketRecordOutOfPlace",
       withBucket(R"({"record": 3})"),
       {"d.json: AGE record 2, record: 3 is not its place in the file (record 2)"}},
      {"AmountsNotAnArray",
       withBucket(R"({"amounts": 0})"),
       {"d.json: AGE record 2, amounts: takes a JSON array"}},
      {"FourAmountGroups",
       withBucket(R"({"amounts": [[], [], [], []]})"),
       {"d.json: AGE record 2, amounts: holds more than three amount groups"}},
      {"GroupNotAnArray",
       withBucket(R"({"amounts": [[], "0"]})"),
       {"d.json: AGE record 2, amounts, group 2: takes an array of up to four amounts"}},
      {"FiveAmountsInAGroup",
       withBucket(R"({"amounts": [[], [], [1, 2, 3, 4, 5]]})"),
       {"d.json: AGE record 2, amounts, group 3: takes an array of up to four amounts"}},
      {"AmountGivenNull",
       withBucket(R"({"amounts": [[], [0, 0, 0, null]]})"),
       {"d.json: AGE record 2, amount slot 8: takes a number"}},
      {"TooManyBuckets",
       withAge(R"({"buckets": )" + emptyEntries(32767) + "}"),
       {"d.json: AGE, buckets: holds more records than a record number reaches"}},
  };
  return kRefusals;
}

class DescriptionRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(DescriptionRefused, NamesTheFileRecordAndField) {
  try {
    (void)setFromDescription(GetParam().description, "d.json");
    ADD_FAILURE() << "taken: " << GetParam().description.substr(0, 200);
  } catch (const InputError& failure) {
    const std::string message = failure.what();
    for (const std::string& part : GetParam().messageParts) {
      EXPECT_NE(message.find(part), std::string::npos)
          << "missing \"" << part << "\" in: " << message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Values, DescriptionRefused, ::testing::ValuesIn(refusals()),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The largest sets a record number reaches are still taken.
TEST(Description, TakesAsManyRecordsAsARecordNumberReaches) {
  const AccountSet set =
      setFromDescription(R"({"key": {"accounts": )" + emptyEntries(32766) +
                             R"(}, "age": {"buckets": )" + emptyEntries(32766) + "}}",
                         "d.json");
  EXPECT_EQ(set.key.records.size(), 32766u);
  EXPECT_EQ(set.key.header.indexRecordCount, 32767);
  EXPECT_EQ(set.age.records.size(), 32766u);
  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), " 32767  ");
}

// Each form a value may take, and the bytes the books then hold.
TEST(Description, TakesEveryFormOfAValue) {
  const AccountSet set = setFromDescription(
      R"({"key": {"header": {"header number": 12, "index record count": -2},
                  "accounts": [{"record": 2, "key text": "hex 41 00 4A", "index count": -32768,
                                "bucket record number": 32767, "period total": -3,
                                "account text": 2.5, "last byte": "hex ff"}],
                  "length": 200, "tail": "hex 1a 00 1a"},
          "age": {"header": {"bucket record count": 1, "field 2": "hex 20 20",
                             "field 12": "ABCDEFGH"},
                  "length": 0, "tail": "hex "}})",
      "d.json");
  EXPECT_EQ(set.key.header.numberText.text(), " 12         ");
  EXPECT_EQ(set.key.header.indexRecordCount, -2);
  const AccountRecord& account = set.key.records.at(0);
  EXPECT_EQ(account.keyText.text(), std::string("A\0J", 3) + std::string(9, ' '));
  EXPECT_EQ(account.indexCount, -32768);
  EXPECT_EQ(account.bucketRecordNumber, 32767);
  EXPECT_EQ(account.periodTotal.bytes, amount("-3").bytes);
  EXPECT_EQ(account.accountText.text(), " 2.5 " + std::string(27, ' '));
  EXPECT_EQ(account.lastByte, 0xff);
  EXPECT_EQ(set.key.length, 200u);
  EXPECT_EQ(set.key.tail, (std::vector<std::uint8_t>{0x1a, 0x00, 0x1a}));
  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), " 1      ");
  EXPECT_EQ(set.age.header.field2.text(), "        ");
  EXPECT_EQ(set.age.header.fields5To12[7].text(), "ABCDEFGH");
  EXPECT_EQ(set.age.length, 0u);
  EXPECT_TRUE(set.age.tail.empty());
}

}  // namespace
}  // namespace closeout::testing
