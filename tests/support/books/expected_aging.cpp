#include "support/expected_aging.h"

#include <algorithm>

#include "support/close_out_oracle.h"
#include "support/exact_number.h"

namespace closeout::testing {

ExpectedAging expectedAging(const AccountSet& set, int currentPeriod) {
  ExpectedAging expected;
  for (int age = 0; age < 4; ++age) {
    // The period `age` close-outs ago: 2, 1, 4, 3 for current period 2.
    expected.periods[static_cast<std::size_t>(age)] =
        currentPeriod == 0 ? age + 1 : (currentPeriod - 1 - age + 8) % 4 + 1;
  }
  // Account records 2 up to the index record count, as far as the file holds them.
  const std::size_t last = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<int>(set.key.header.indexRecordCount, 1)),
      set.key.records.size() + 1);
  const ByteString age = ageFileBytes(set.age);
  for (std::size_t record = 2; record <= last; ++record) {
    const AccountRecord& account = set.key.records[record - 2];
    if (account.bucketRecordNumber < 3) {
      expected.apart.push_back(record);
      continue;
    }
    // The bucket record's bytes in the AGE file, eight to an amount; the bytes
    // past the end of the file read as zero bytes.
    const auto start = (static_cast<std::size_t>(account.bucketRecordNumber) - 1) * 96;
    std::array<MbfDouble, 12> amounts{};
    for (std::size_t i = 0; i < 96 && start + i < age.size(); ++i) {
      amounts[i / 8].bytes[i % 8] = age[start + i];
    }
    ExpectedAccount row;
    row.record = record;
    for (std::size_t i = 0; i < 4; ++i) {
      const int period = expected.periods[i];
      row.periods[i] = exactValue(expectedPeriodTotal(amounts, period));
      row.balance += row.periods[i];
      expected.totals[i] += row.periods[i];
      for (std::size_t g = 0; g < 3; ++g) {
        const mpq_class amount = exactValue(
            expectedCleanedAmount(amounts[4 * g + static_cast<std::size_t>(period) - 1]));
        expected.groups[i][g] += amount;
        expected.allGroups[g] += amount;
      }
    }
    expected.balance += row.balance;
    if (currentPeriod != 0 && row.balance > 0) {
      for (int back = 3; back > 0 && row.age == 0; --back) {
        if (row.periods[static_cast<std::size_t>(back)] > 0) row.age = back;
      }
    }
    ++expected.ageCounts[static_cast<std::size_t>(row.age)];
    expected.ageBalances[static_cast<std::size_t>(row.age)] += row.balance;
    expected.accounts.push_back(row);
  }
  return expected;
}

std::string shownCents(const mpq_class& value) { return roundedDecimal(value, 2, true); }

}  // namespace closeout::testing
