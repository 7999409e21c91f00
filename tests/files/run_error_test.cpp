#include "files/run_error.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace closeout
