// Descriptions that are refused, read in process: every kind of value a
// description can get wrong, values at the edges of what the reader takes, and
// descriptions as an attacker or a careless hand writes them (nesting without
// end, numbers and lengths beyond what the books hold, lengths that would cut
// records, keys given twice, number texts that are not wholly numbers, values
// that would flood or drive a terminal). Each is refused with a short message
// that names the file and, where there is one, the record and the field, in the
// form a terminal shows safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "description/description.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

// An "accounts" array of `count` empty records.
std::string emptyEntries(std::size_t count) {
  // The comma goes before each entry but the first, since JSON allows none after the last: 2 gives
  // "[{},{}]" and 0 gives "[]". The table asks for 32767 entries, one more than the 32766 that fit
  // after the header.
  std::string entries = "[";
  for (std::size_t i = 0; i < count; ++i) entries += i == 0 ? "{}" : ",{}";
  return entries + "]";
}

// The text goes into the accounts array as it stands, so a case may pass several entries with
// commas between them. The header is record 1, which makes the first entry KEY record 2: in "{},
// {}, \"x\"" the faulty third entry is reported as record 4.
std::string withAccount(const std::string& account) { return describedAccounts(account); }
// Takes any JSON text for the KEY file and puts it in unquoted, so a case can give an array or a
// number where an object belongs. The AGE file is a plain empty object, which leaves the KEY part
// as the only thing to refuse.
std::string withKey(const std::string& key) { return R"({"key": )" + key + R"(, "age": {}})"; }
// The counterpart for the AGE file, with the KEY file left as an empty object.
std::string withAge(const std::string& age) { return R"({"key": {}, "age": )" + age + "}"; }
// Works as withAccount does, for the buckets of the AGE file: the first entry is AGE record 2, and
// "{}, true" is refused at record 3.
std::string withBucket(const std::string& bucket) { return describedBuckets(bucket); }
// Repeats a whole text, separator included. "[1" followed by 29 times ",1" makes an array of 30
// numbers without a comma left over.
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}
// The overload for a single character, which the cases with values of ten megabytes use; quotes in
// the call choose between the two, 'x' for this one and ",1" for the other.
std::string repeated(char c, std::size_t count) { return std::string(count, c); }
// Opens and closes the same number of brackets, so the text is well-formed JSON and only its depth
// can be at fault. Depth 64 inside the description's own object makes 65 levels, one more than the
// reader takes.
std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}
// Nests through members instead of array entries, so that the limit is tried on objects too. Depth
// 2 gives {"a":{"a":0}}.
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  // The innermost member needs a value, or the text would be broken JSON and could be refused for
  // that instead of for its depth.
  text += "0";
  return text + std::string(depth, '}');
}
// `count` empty records, then a tail of `tailBytes` bytes 1a, in the file `file`
// ("key" with "accounts" or "age" with "buckets").
std::string fullFileWithATail(const std::string& file, const std::string& records,
                              std::size_t count, std::size_t tailBytes) {
  // The count must be at least 1: the first record is written apart from the repeated ones, and 0
  // - 1 would wrap to a huge unsigned number. For 32766 this writes one "{}" and 32765 times
  // ",{}".
  std::string entries = "{}" + repeated(",{}", count - 1);
  // Each tail byte is a space and two digits after the word hex, so 2 bytes give "hex 1a 1a".
  std::string tail = "hex" + repeated(" 1a", tailBytes);
  // Closes the file's object but not the description's, which the return below does. With 32766
  // records and a tail of 200 bytes, the KEY file comes to 32767 * 57 + 200 = 1867919 bytes and
  // the AGE file to 32767 * 96 + 200 = 3145832, each 72 past its largest length.
  std::string described =
      "{\"" + file + "\": {\"" + records + "\": [" + entries + "], \"tail\": \"" + tail + "\"}";
  // Adds the file that was not described as an empty object and closes the description. Both files
  // have to be there: a description without "key" is refused as describing no account set.
  return described + (file == "key" ? ", \"age\": {}}" : ", \"key\": {}}");
}

// Far beyond the 4096 bytes a single value may take. The cases use it for a text, a number and a
// key in turn, so that the limit is shown to hold for all three kinds.
constexpr std::size_t kTenMegabytes = 10'000'000;

// One description and what its refusal has to say. Most cases give fragments, which leaves the
// rest of the wording free to change; a case whose exact wording matters sets whole and is
// compared in full.
struct Refusal {
  const char* name;
  std::string description;
  std::vector<std::string> messageParts;  // each found in the message
  // The default lets the cases in the table that give only a name, a description and fragments
  // leave this member out.
  bool whole = false;                     // the one part is the whole message
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// Makes a case whose message is compared in full, with that message as its single part. The name
// is kept as a pointer and not copied, so it has to be a literal or something else that outlives
// the table.
Refusal whole(const char* name, std::string description, std::string message) {
  return {name, std::move(description), {std::move(message)}, true};
}

// Values echoed in messages: quoted, control bytes escaped, cut to a readable
// length with the whole length told.
const std::vector<Refusal>& echoedValues() {
  static const std::vector<Refusal> kEchoedValues = {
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
  // Returns a reference to the one list, which is built on the first call and lives until the
  // program ends, so both users see the same cases.
  return kEchoedValues;
}

// The largest record number is 32767: 32766 records after the header. A KEY
// record is 57 bytes and an AGE record 96; a file holds its records and one
// 128-byte block more: 1 867 847 and 3 145 760 bytes.
const std::vector<Refusal>& refusals() {
  // Built on the first call by a lambda that is called at once, because the list needs more than
  // one statement: the table and then the echoed values. Being a local static, it does not depend
  // on the order in which objects at namespace scope are built.
  static const std::vector<Refusal> kRefusals = [] {
    // Places in the messages count from 1. Amount slots run on through the groups, four to a
    // group, so the fourth amount of group 2 is slot 8. Where a length would cut a file, its end
    // is the header, the records and the tail together: 57 + 57 = 114 for one account, 117 with
    // three tail bytes, 58 for a header and one tail byte, and 96 + 96 = 192 for one bucket. A
    // value echoed without quotes is cut after 40 bytes: "[1" and 19 times ",1" are 2 + 38.
    std::vector<Refusal> all = {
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
        {"LengthNegative",
         withKey(R"({"length": -1})"),
         {"d.json: KEY, length: takes a byte count"}},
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
        whole("TopLevelNumber", "7", "d.json: not a JSON object"),
        whole("TopLevelText", R"("key")", "d.json: not a JSON object"),
        whole("TopLevelNull", "null", "d.json: not a JSON object"),
        whole("TopLevelArray", R"([{"key": {}, "age": {}}])", "d.json: not a JSON object"),
        whole("AccountANumber", withAccount("7"), "d.json: KEY record 2: is not a JSON object"),
        whole("ThirdAccountAText", withAccount(R"({}, {}, "x")"),
              "d.json: KEY record 4: is not a JSON object"),
        whole("BucketNull", withBucket("null"), "d.json: AGE record 2: is not a JSON object"),
        whole("BucketTrue", withBucket("{}, true"), "d.json: AGE record 3: is not a JSON object"),
        whole("DuplicateInAFileNotOfTheSet", R"({"ages": {"a": 1, "a": 2}})",
              "d.json: \"a\" is given twice"),
        whole("DuplicateDeepInAFileNotOfTheSet", R"({"x": {"y": [{"a": 1, "a": 2}]}})",
              "d.json: \"a\" is given twice"),
        whole("RecordGivenALongArray", withAccount(R"({"record": [1)" + repeated(",1", 29) + "]}"),
              "d.json: KEY record 2, record: [1" + repeated(",1", 19) +
                  "... is not its place in the file (record 2)"),
        whole("RecordGivenALongObject",
              withBucket(R"({"record": {"a": ")" + std::string(100, 'b') + R"("}})"),
              "d.json: AGE record 2, record: {\"a\":\"" + std::string(34, 'b') +
                  "... is not its place in the file (record 2)"),
        whole(
            "KeyRecordsAndTailPastTheLargestFile", fullFileWithATail("key", "accounts", 32766, 200),
            "d.json: KEY, tail: the records and the tail take 1867919 bytes, more than an account "
            "file holds (1867847)"),
        whole(
            "AgeRecordsAndTailPastTheLargestFile", fullFileWithATail("age", "buckets", 32766, 200),
            "d.json: AGE, tail: the records and the tail take 3145832 bytes, more than an account "
            "file holds (3145760)"),
        // A number that is the whole description, cut at the longest value, is still
        // a number: the cut is what refuses it.
        whole("TopLevelNumberPastTheLongestValue", "0." + std::string(5000, '0'),
              "d.json: byte 4096: a value longer than 4096 bytes, more than any field of the books "
              "takes"),
        {"Arrays65",
         "{\"key\": " + nested('[', ']', 64) + ", \"age\": {}}",
         {"d.json", "64 levels"}},
        {"Arrays50000", nested('[', ']', 50'000), {"d.json", "nests deeper than 64 levels"}},
        {"Arrays1000000", nested('[', ']', 1'000'000), {"d.json", "nests deeper than 64 levels"}},
        {"Objects1000000", nestedObjects(1'000'000), {"d.json", "nests deeper than 64 levels"}},
        {"InsideARecord",
         withAccount("{\"key text\": " + nested('[', ']', 100) + "}"),
         {"d.json", "nests deeper than 64 levels"}},
        {"PeriodTotal1e400",
         withAccount(R"({"period total": 1e400})"),
         {"d.json", "beyond the range"}},
        {"AmountMinus1e400",
         withBucket(R"({"amounts": [[-1e400]]})"),
         {"d.json", "beyond the range"}},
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
         R"({"key": {"header": {"header number": [)" + std::string(200'000, '1') +
             "]}}, \"age\": {}}",
         {"d.json", "a value longer than 4096"}},
        {"AHeaderOfAMillionValues",
         [] {
           // A million values of one digit each, built in place by a lambda called at once. None
           // comes near the longest value, so it is their number that has to be refused. They
           // stand in a header, outside any account, and the message speaks of the description as
           // a whole.
           std::string values = "0";
           // Starts at 1 because the first value is already there, which makes exactly 1000000
           // with no comma at the end.
           for (int i = 1; i < 1'000'000; ++i) values += ",0";
           return R"({"key": {"header": {"header number": [)" + values + "]}}, \"age\": {}}";
         }(),
         {"d.json", "holds more values than a description of an account set has"}},
        {"ARecordOfAMillionValues",
         [] {
           // The same million values inside one account's field. Here a record is known, so the
           // message has to name KEY record 2 and measure the values against a record's fields,
           // not against the whole description.
           std::string values = "0";
           for (int i = 1; i < 1'000'000; ++i) values += ",0";
           return withAccount(R"({"key text": [)" + values + "]}");
         }(),
         {"d.json: KEY record 2, holds more values than a record has fields"}},
        {"KeyLengthZeroWithAnAccount",
         R"({"key": {"length": 0, "accounts": [{"key text": "A"}]}, "age": {}})",
         {"d.json: KEY, length: 0 bytes would cut the file's records and tail, which end at byte "
          "114"}},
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
        {"LetterInside",
         withAccount(R"({"period total": "12O.50"})"),
         {"d.json: KEY record 2, period total: \"12O.50\" is not wholly a number", "\"suite \""}},
        {"Letters",
         withBucket(R"({"amounts": [["abc"]]})"),
         {"d.json: AGE record 2, amount slot 1: \"abc\" is not wholly a number"}},
        {"NaN",
         withBucket(R"({"amounts": [[0, "NaN"]]})"),
         {"amount slot 2: \"NaN\" is not wholly"}},
        {"Infinity", withAccount(R"({"period total": "inf"})"), {"\"inf\" is not wholly a number"}},
        {"SignAlone", withAccount(R"({"period total": "-"})"), {"\"-\" is not wholly a number"}},
        {"Empty", withAccount(R"({"period total": ""})"), {"\"\" is not wholly a number"}},
        {"TrailingText",
         withAccount(R"({"period total": "10 EUR"})"),
         {"\"10 EUR\" is not wholly a number"}},
        {"PointAlone", withAccount(R"({"period total": "."})"), {"\".\" is not wholly a number"}},
    };
    // The echoed values join the table, so they are checked for their message parts and length
    // like the others. Their names must differ from those above, as gtest does not accept two
    // tests of one name.
    all.insert(all.end(), echoedValues().begin(), echoedValues().end());
    return all;
  }();
  return kRefusals;
}

// Holds no state: each test reads one description and shares nothing with the next, so the cases
// can run in any order or alone.
class DescriptionRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(DescriptionRefused, NamesThePlaceInAShortMessage) {
  // An empty message stands for a description that was taken, which is why the next check comes
  // before any look at the wording.
  const std::string message = refusalOf(GetParam().description);
  // Stops the test here, since the checks below would only fail again on an empty message. The
  // description is cut to 200 bytes in the output because some cases run to ten megabytes.
  ASSERT_FALSE(message.empty()) << "taken: " << GetParam().description.substr(0, 200);
  if (GetParam().whole) {
    // Uses at() so that a case marked whole but given no part throws, which gtest reports as a
    // failure, where an index would read past the end.
    EXPECT_EQ(message, GetParam().messageParts.at(0));
  }
  // Each part is sought on its own, anywhere in the message, so the parts may be listed in any
  // order and the text between them is not checked. For a whole case this repeats the comparison
  // above in a weaker form.
  for (const std::string& part : GetParam().messageParts) {
    EXPECT_NE(message.find(part), std::string::npos)
        << "missing \"" << part << "\" in: " << message;
  }
  // A bound for every case: 399 bytes is the most that passes. A message that echoed a value in
  // full would fail here, as the text of 3008 bytes alone is past it.
  EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
}

// The lambda names each test after its case; gtest takes only letters, digits and underscores in
// such names. The suite is expanded when tests are registered, so every description, the largest
// included, is built before the first test runs, even if a filter picks only one.
INSTANTIATE_TEST_SUITE_P(Descriptions, DescriptionRefused, ::testing::ValuesIn(refusals()),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Covers the step after the refusal, where a message is made fit for a terminal. It runs over the
// echoed values because their messages repeat parts of the description, among them two with an ESC
// byte.
TEST(RefusedMessage, HoldsNoControlByteOnceMadePrintable) {
  for (const Refusal& refusal : echoedValues()) {
    const std::string shown = acctset::printableMessage(refusalOf(refusal.description));
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and count
    // as below 0x20. A line break is 0x0a and so fails as well, which means these messages must
    // each stay on one line.
    for (char c : shown) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << refusal.name;
  }
}

}  // namespace
}  // namespace closeout::testing
