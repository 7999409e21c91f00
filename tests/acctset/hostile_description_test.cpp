// What a description may hold that looks wrong but is taken, read in process:
// number texts the suite reads to their last byte or asked for with "suite ",
// and lengths that keep every record and the tail. (What is refused is in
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

std::string withAccount(const std::string& account) { return describedAccounts(account); }
// What the suite reads, taken: a text that is a number to its last byte, and
// any text with "suite " before it, read as the suite reads it.
struct TakenNumber {
  const char* given;
  const char* asTheSuiteWrites;  // the same value as a plain number text
};

// After "suite " the reading stops at the first character that does not fit: "12O.50" gives 12,
// "1E3X" gives 1000, and a text with no number at its start gives 0. Without the prefix the whole
// text must be used up, but blanks are skipped, so " 1 2 " is 12, &H starts a hexadecimal number
// and a closing percent sign is allowed.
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
    // Stops here with the message when the text is refused, so the set below is built only from a
    // description that was taken.
    ASSERT_EQ(message, "") << number.given;
    const AccountSet set = setFromDescription(
        withAccount(R"({"period total": )" + std::string(number.given) + "}"), "d.json");
    // Compares the stored bytes and not a decoded value, so a result that is merely close does not
    // pass. Index 0 is the first account, KEY record 2.
    EXPECT_EQ(set.key.records.at(0).periodTotal.bytes, amount(number.asTheSuiteWrites).bytes)
        << number.given;
  }
}

// Lengths that keep every byte are taken: up to the format's largest file, and
// one inside the header record when nothing follows it.
TEST(Length, ThatKeepsEveryRecordAndTheTailIsTaken) {
  // These are the nearest lengths on the other side of the refusals: 114 where 113 cuts the
  // account, 117 where 116 cuts the tail, 1867847 where 1867848 is too long. The last pair cuts
  // only headers, which is allowed as no record or tail follows them.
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
