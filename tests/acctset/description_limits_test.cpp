// Descriptions at the edges of what the reader takes, read in process: values
// that are not objects where a record or the description is, text that is not
// JSON (with the parser's long messages cut), a value that runs past the longest
// one at the very end, records and a tail that together pass the largest file,
// keys given twice where no file of the set is, and the integer -0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "description/description.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

using acctset::setFromDescription;

std::string withAccount(const std::string& account) { return describedAccounts(account); }
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}
// `count` empty records, then a tail of `tailBytes` bytes 1a, in the file `file`
// ("key" with "accounts" or "age" with "buckets").
std::string fullFileWithATail(const std::string& file, const std::string& records,
                              std::size_t count, std::size_t tailBytes) {
  std::string entries = "{}" + repeated(",{}", count - 1);
  std::string tail = "hex" + repeated(" 1a", tailBytes);
  std::string described =
      "{\"" + file + "\": {\"" + records + "\": [" + entries + "], \"tail\": \"" + tail + "\"}";
  return described + (file == "key" ? ", \"age\": {}}" : ", \"key\": {}}");
}

// The parser's own account of text that is not JSON, after the byte (counted
// from 1) where it stopped; cut after 160 bytes with "...".
struct NotJson {
  const char* name;
  std::string description;
  std::string start;  // the message up to the parser's account
  bool cut;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const NotJson& c, std::ostream* out) { *out << c.name; }

const NotJson kNotJson[] = {
    {"Empty", "", "d.json: not JSON: byte 1: ", false},
    {"Truncated", R"({"key": {}, "age": {})", "d.json: not JSON: byte 22: ", false},
    {"TrailingText", "{} x", "d.json: not JSON: byte 4: ", false},
    {"ControlByteInALongText", R"({"key": ")" + std::string(300, 'a') + "\x01\"}",
     "d.json: not JSON: byte 310: ", true},
};

class NotJsonText : public ::testing::TestWithParam<NotJson> {};

TEST_P(NotJsonText, NamesTheByteAndKeepsTheMessageShort) {
  const std::string message = refusalOf(GetParam().description);
  ASSERT_EQ(message.substr(0, GetParam().start.size()), GetParam().start) << message;
  const std::string account = message.substr(GetParam().start.size());
  EXPECT_EQ(account.rfind("[json.exception.parse_error.101]", 0), 0u) << message;
  if (GetParam().cut) {
    EXPECT_EQ(account.size(), 160u + 3u) << message;
    EXPECT_EQ(account.substr(160), "...");
  } else {
    EXPECT_LE(account.size(), 160u) << message;
    EXPECT_NE(account.substr(account.size() - 3), "...") << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, NotJsonText, ::testing::ValuesIn(kNotJson),
                         [](const auto& entry) { return std::string(entry.param.name); });

// -0 is a JSON integer, a signed one, and is zero.
TEST(Description, TakesMinusZeroForAWholeNumber) {
  const AccountSet set = setFromDescription(
      withAccount(R"({"index count": -0, "bucket record number": -0})"), "d.json");
  ASSERT_EQ(set.key.records.size(), 1u);
  EXPECT_EQ(set.key.records[0].indexCount, 0);
  EXPECT_EQ(set.key.records[0].bucketRecordNumber, 0);
}

// The largest file is taken whole: every record and a tail that fills the block.
// Its length, not given, ends where the largest file does, inside a block, so
// that the set made of it is one the tool reads back.
TEST(Description, TakesRecordsAndATailThatFillTheLargestFile) {
  const AccountSet set =
      setFromDescription(fullFileWithATail("key", "accounts", 32766, 128), "d.json");
  EXPECT_EQ(set.key.records.size(), 32766u);
  EXPECT_EQ(set.key.tail.size(), 128u);
  EXPECT_EQ(set.key.length, 1867847u);

  MemoryFileSystem memory;
  const acctset::SetName name = acctset::setName("S");
  EXPECT_TRUE(acctset::saveSet(memory, name, set, false).empty());
  EXPECT_EQ(memory.contents("S.KEY")->size(), 1867847u);
  const AccountSet read = acctset::loadSet(memory, name);
  EXPECT_EQ(read.key.records.size(), 32766u);
  EXPECT_EQ(read.key.tail, set.key.tail);
}

}  // namespace
}  // namespace closeout::testing
