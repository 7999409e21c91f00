// The slot selection rule both passes use for a current period value.
#include "books/account_files.h"
#include "books/account_set.h"
#include "books/close_out_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "files/run_error.h"
#include "numbers/parse_number.h"
#include "support/exact_number.h"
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

// The period total of amounts at and beyond the plausible bounds, up to the
// largest number there is: cleaned first, so the additions never overflow.
TEST(PeriodTotalTest, AmountsOfAnySizeNeverOverflowTheAdditions) {
  const MbfDouble largest{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff}};
  const MbfDouble mostNegative{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
  struct Case {
    MbfDouble amount;
    long total;  // of three such amounts
  } cases[] = {
      {largest, 0},
      {mostNegative, 0},
      {parseNumber("1E38").value, 0},
      {parseNumber("100000000").value, 0},  // 3E8 is beyond the bound
      {parseNumber("33333333").value, 99999999},
      {parseNumber("-33333333").value, -99999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    BucketAmounts amounts;
    amounts.fill(c.amount);
    for (std::int16_t period = 1; period <= 4; ++period) {
      const NumberResult<MbfDouble> total = periodTotal(amounts, periodSlots(period));
      EXPECT_FALSE(total.overflow);
      const mpq_class exact = testing::exactValue(total.value);
      EXPECT_TRUE(exact == c.total) << "period " << period << ": " << exact.get_str();
    }
  }
}

// Three amount groups of four periods: group 1 in slots 1-4, group 2 in 5-8,
// group 3 in 9-12, each period's slot at its place in its group.
TEST(AmountSlotTest, GroupsFollowOneAnotherByPeriod) {
  const int slots[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  for (int group = 1; group <= 3; ++group) {
    for (int period = 1; period <= 4; ++period) {
      EXPECT_EQ(amountSlot(group, period), slots[group - 1][period - 1]) << group << "," << period;
      EXPECT_EQ(bucketField(amountSlot(group, period)).offset,
                8 * (slots[group - 1][period - 1] - 1));
    }
  }
}

// Two sets are equal only when every field of every record, the tails and the
// lengths are: a change to any one of them makes them differ.
TEST(AccountSetValueTest, AChangeToAnyOneFieldMakesSetsDiffer) {
  AccountSet base;
  base.key.records.resize(2);
  base.age.records.resize(2);
  const std::vector<std::function<void(AccountSet&)>> changes = {
      [](AccountSet& s) { s.key.header.numberText.bytes[11] = 'x'; },
      [](AccountSet& s) { s.key.header.indexRecordCount = 3; },
      [](AccountSet& s) { s.key.header.otherBytes.bytes[42] = 'x'; },
      [](AccountSet& s) { s.key.records[1].keyText.bytes[0] = 'x'; },
      [](AccountSet& s) { s.key.records[1].indexCount = 1; },
      [](AccountSet& s) { s.key.records[1].periodTotal.bytes[6] = 0x80; },
      [](AccountSet& s) { s.key.records[1].accountText.bytes[31] = 'x'; },
      [](AccountSet& s) { s.key.records[1].bucketRecordNumber = 3; },
      [](AccountSet& s) { s.key.records[1].lastByte = 'x'; },
      [](AccountSet& s) { s.key.records.emplace_back(); },
      [](AccountSet& s) { s.key.tail.push_back(0); },
      [](AccountSet& s) { s.key.length = 128; },
      [](AccountSet& s) { s.age.header.bucketRecordCountText.bytes[0] = 'x'; },
      [](AccountSet& s) { s.age.header.field2.bytes[7] = 'x'; },
      [](AccountSet& s) { s.age.header.currentPeriodText.bytes[1] = '2'; },
      [](AccountSet& s) { s.age.header.closeOutFlagField.bytes[0] = 'U'; },
      [](AccountSet& s) { s.age.header.fields5To12[7].bytes[7] = 'x'; },
      [](AccountSet& s) { s.age.records[1].amounts[11].bytes[0] = 1; },
      [](AccountSet& s) { s.age.records[0].amounts[0].bytes[7] = 0x81; },
      [](AccountSet& s) { s.age.records.emplace_back(); },
      [](AccountSet& s) { s.age.tail.push_back(0); },
      [](AccountSet& s) { s.age.length = 0; },
  };
  EXPECT_TRUE(base == base);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    AccountSet changed = base;
    changes[i](changed);
    EXPECT_FALSE(changed == base) << "change " << i;
    EXPECT_FALSE(base == changed) << "change " << i;
  }
}

}  // namespace
}  // namespace closeout
