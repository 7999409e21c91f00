// Descriptions read in process: the forms a description may take for a value
// all give the bytes the books hold. (What is refused is in
// description_refusal_test.cpp.)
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

// An "accounts" array of `count` empty records.
std::string emptyEntries(std::size_t count) {
  // The comma goes before every entry but the first, so 2 gives [{},{}] and 0 gives [], both valid
  // JSON.
  std::string entries = "[";
  for (std::size_t i = 0; i < count; ++i) entries += i == 0 ? "{}" : ",{}";
  return entries + "]";
}

// The largest sets a record number reaches are still taken.
TEST(Description, TakesAsManyRecordsAsARecordNumberReaches) {
  // 32766 entries after the header take records 2 to 32767, one entry fewer than the
  // TooManyAccounts and TooManyBuckets rows. Both files are filled to the limit in one
  // description.
  const AccountSet set =
      setFromDescription(R"({"key": {"accounts": )" + emptyEntries(32766) +
                             R"(}, "age": {"buckets": )" + emptyEntries(32766) + "}}",
                         "d.json");
  EXPECT_EQ(set.key.records.size(), 32766u);
  // The description gives no header, so this count is worked out from the records, with the header
  // counted too: 32766 + 1 = 32767.
  EXPECT_EQ(set.key.header.indexRecordCount, 32767);
  EXPECT_EQ(set.age.records.size(), 32766u);
  // The same count held as text: a leading space, five digits and two spaces of padding fill the
  // eight bytes.
  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), " 32767  ");
}

// Each form a value may take, and the bytes the books then hold.
TEST(Description, TakesEveryFormOfAValue) {
  // The header counts given here do not match the single account and the missing buckets on
  // purpose, to show that a stated value is kept and not replaced by a computed one.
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
  // With one account a computed count would be 2; the stated -2 stands.
  EXPECT_EQ(set.key.header.indexRecordCount, -2);
  const AccountRecord& account = set.key.records.at(0);
  // The length 3 is needed because the string would otherwise end at the zero byte. The hex form
  // puts in raw bytes, and the rest of the field is padded with spaces.
  EXPECT_EQ(account.keyText.text(), std::string("A\0J", 3) + std::string(9, ' '));
  EXPECT_EQ(account.indexCount, -32768);
  EXPECT_EQ(account.bucketRecordNumber, 32767);
  // A JSON number must give the same stored bytes as the amount helper gives for the text "-3".
  EXPECT_EQ(account.periodTotal.bytes, amount("-3").bytes);
  EXPECT_EQ(account.accountText.text(), " 2.5 " + std::string(27, ' '));
  // One byte of value 255, not the two letters, which would not fit the field.
  EXPECT_EQ(account.lastByte, 0xff);
  EXPECT_EQ(set.key.length, 200u);
  // The zero byte and the repeated 0x1a at the end must survive, so the tail is neither cut at a
  // zero nor trimmed.
  EXPECT_EQ(set.key.tail, (std::vector<std::uint8_t>{0x1a, 0x00, 0x1a}));
  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), " 1      ");
  // Two bytes given as hex blanks and six of padding look alike, so the whole field is blank.
  EXPECT_EQ(set.age.header.field2.text(), "        ");
  // The array starts at field 5, so index 7 is field 12. The text fills all eight bytes;
  // AgeHeaderTextTooLong shows that a ninth is refused.
  EXPECT_EQ(set.age.header.fields5To12[7].text(), "ABCDEFGH");
  // Zero is a valid length, the lowest one taken, as LengthNegative shows -1 refused.
  EXPECT_EQ(set.age.length, 0u);
  // The prefix "hex " with no digits after it is a valid form and stands for no bytes.
  EXPECT_TRUE(set.age.tail.empty());
}

}  // namespace
}  // namespace closeout::testing
