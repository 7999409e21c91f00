/*
 * Pins how an error number becomes an exception and a message: RunError keeps the number and gives
 * the wording for it, numbers without a wording of their own share one fallback, and orOverflow
 * turns a number routine's overflow result into a raised error 6.
 */
#include "files/run_error.h"

#include <gtest/gtest.h>

#include "numbers/parse_number.h"
#include "support/expect_error.h"

namespace closeout {
namespace {

TEST(RunErrorTest, CarriesItsNumberAndTheRuntimeText) {
  RunError e(error::kDiskFull);
  EXPECT_EQ(e.number(), 61);
  EXPECT_STREQ(e.what(), "Disk full");
  EXPECT_EQ(errorText(6), "Overflow");
  EXPECT_EQ(errorText(64), "Unprintable error");
  EXPECT_EQ(errorText(200), "Unprintable error");
}

// The fallback report's text for every number the run can raise.
TEST(RunErrorTest, EveryNumberOfTheRunHasItsText) {
  struct Case {
    std::uint8_t number;
    std::string_view text;
  } cases[] = {{5, "Illegal function call"}, {6, "Overflow"},           {7, "Out of memory"},
               {50, "FIELD overflow"},       {52, "Bad file number"},   {53, "File not found"},
               {54, "Bad file mode"},        {55, "File already open"}, {61, "Disk full"},
               {62, "Input past end"},       {63, "Bad record number"}, {67, "Too many files"},
               {70, "Disk Write Protect"},   {71, "Disk not Ready"},    {72, "Disk Media Error"},
               {0, "Unprintable error"},     {1, "Unprintable error"},  {73, "Unprintable error"},
               {255, "Unprintable error"}};
  // The number is a std::uint8_t, which a stream would print as a character; int{} makes a failure
  // show 53 rather than the character 5.
  for (const Case& c : cases) EXPECT_EQ(errorText(c.number), c.text) << int{c.number};
}

// The number routines report overflow as data; the run meets it as error 6.
TEST(RunErrorTest, OverflowOfANumberRoutineIsError6) {
  EXPECT_EQ(orOverflow(roundToInt16(orOverflow(parseNumber("-32768")))), -32768);
  testing::expectRunError(error::kOverflow, [] { orOverflow(parseNumber("1E39")); });
  // 32767.5 parses, so the inner orOverflow passes it on; rounding takes it past 32767, the
  // largest int16, and the outer one raises.
  testing::expectRunError(error::kOverflow,
                          [] { orOverflow(roundToInt16(orOverflow(parseNumber("32767.5")))); });
}

}  // namespace
}  // namespace closeout
