// The figures of the aging report: how much an account set holds in its current
// period and in each period before it, per account, per amount group and in all,
// counted exactly as the close-out's roll-up counts them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "numbers/exact_sum.h"
#include "set_check.h"
#include "set_files.h"

namespace closeout::acctset {

// One period of the summary.
struct ReportPeriod {
  int period = 1;          // 1..4
  std::optional<int> age;  // 0 the current period .. 3 periods back; none when not aged
  // Each group's amounts of the period, cleaned as the roll-up cleans one amount,
  // summed over the accounts.
  std::array<ExactSum, kAmountGroups> groups;
  // The accounts' period totals of the period, summed.
  ExactSum total;
};

// An account that takes part in a close-out.
struct ReportAccount {
  std::size_t record = 0;
  std::string keyBytes;      // the key text's bytes, trailing blanks dropped
  std::string accountBytes;  // likewise the account text
  std::int16_t bucketRecord = 0;
  // The period totals as the roll-up computes them, in the order of the
  // summary's periods (current first when aged).
  std::array<MbfDouble, kPeriods> periods{};
  ExactSum balance;  // the four period totals, summed
  // Whether a period other than the current one holds a total.
  bool holdsOlder = false;
};

// An account on a bucket record below the first one that takes part.
struct ApartAccount {
  std::size_t record = 0;
  std::string keyBytes;
  std::string accountBytes;
  std::int16_t bucketRecord = 0;
};

struct AgingReport {
  std::string set;
  // The period the roll-up works with, or none when the run cannot use the
  // header's current period; then `cannotAge` says why and the periods are 1..4.
  std::optional<int> currentPeriod;
  std::string currentPeriodRead;  // the header's field as the reader sees it
  std::string cannotAge;
  bool closeOutDue = false;
  std::array<ReportPeriod, kPeriods> periods;
  std::array<ExactSum, kAmountGroups> allGroups;  // each group over the four periods
  ExactSum balance;                               // every account's balance, summed
  std::vector<ReportAccount> accounts;            // in record order
  std::vector<ApartAccount> apart;
  std::vector<Finding> findings;  // what check finds
};

AgingReport agingReport(const AccountSet& set, const SetName& name);

// The summary row's label: "current", "1 period back", "2 periods back", ...,
// or "period N" when the set is not aged.
std::string periodLabel(const ReportPeriod& period);

// An amount for a reader: rounded half away from zero to two decimals, the
// integer digits grouped by thousands: "28,000.25", "-1,250.00".
std::string shownAmount(const ExactSum& amount);
std::string shownAmount(MbfDouble amount);

// Text bytes for a reader: printable ASCII as it is (a backslash doubled), any
// other byte as \xNN.
std::string readableText(const std::string& bytes);

// The accounts in order of balance, largest first (records in order among equal
// balances); the first `count` of them, all when count is 0.
std::vector<const ReportAccount*> largestBalances(const AgingReport& report, std::size_t count);

}  // namespace closeout::acctset
