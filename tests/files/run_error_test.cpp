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

// The number routines report overflow as data; the run meets it as error 6.
TEST(RunErrorTest, OverflowOfANumberRoutineIsError6) {
  EXPECT_EQ(orOverflow(roundToInt16(orOverflow(parseNumber("-32768")))), -32768);
  testing::expectRunError(error::kOverflow, [] { orOverflow(parseNumber("1E39")); });
  testing::expectRunError(error::kOverflow,
                          [] { orOverflow(roundToInt16(orOverflow(parseNumber("32767.5")))); });
}

}  // namespace
}  // namespace closeout
