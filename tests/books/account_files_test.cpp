// The slot selection rule both passes use for a current period value.
#include "books/account_files.h"

#include <gtest/gtest.h>

#include "files/run_error.h"
#include "support/expect_error.h"

namespace closeout {
namespace {

TEST(PeriodSlotsTest, EachValueSelectsItsSlotsOrIsError5) {
  struct Case {
    std::int16_t value;
    int period;  // 0: error 5
  } cases[] = {{1, 1},   {2, 2},  {3, 3},   {4, 4},      {0, 1},    {5, 1},
               {255, 1}, {-1, 0}, {256, 0}, {-32768, 0}, {32767, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.period == 0) {
      testing::expectRunError(error::kIllegalFunctionCall, [&] { (void)periodSlots(c.value); });
      continue;
    }
    const PeriodSlots slots = periodSlots(c.value);
    EXPECT_EQ(slots.period, c.period);
    EXPECT_EQ(slots.slots, (std::array<int, 3>{c.period, c.period + 4, c.period + 8}));
  }
}

}  // namespace
}  // namespace closeout
