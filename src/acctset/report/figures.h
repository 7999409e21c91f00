// The figures of the aging report: how much an account set holds in its current
// period and in each period before it, per account, per amount group and in all,
// counted exactly as the close-out's roll-up counts them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "numbers/exact_sum.h"
#include "set_check.h"
#include "set_files.h"

namespace closeout::acctset {

// A text field's bytes with its trailing blanks dropped, held in place: a report
// of the largest set keeps one of each per account, and a std::string of more
// than 15 bytes would take a heap block of its own.
template <std::size_t N>
class TrimmedText {
 public:
  TrimmedText() = default;
  TrimmedText(const std::string& text)  // NOLINT: implicit by design, as the string it holds
      : size_(static_cast<std::uint8_t>(std::min(text.size(), N))) {
    std::copy_n(text.begin(), size_, bytes_.begin());
  }
  std::string_view view() const { return {bytes_.data(), size_}; }
  operator std::string() const { return std::string(view()); }  // NOLINT: implicit by design
  friend bool operator<(const TrimmedText& a, const TrimmedText& b) { return a.view() < b.view(); }
  friend bool operator==(const TrimmedText& a, const TrimmedText& b) {
    return a.view() == b.view();
  }

 private:
  std::array<char, N> bytes_{};
  std::uint8_t size_ = 0;
};
using KeyTextBytes = TrimmedText<keyField(KeyField::KeyText).width>;
using AccountTextBytes = TrimmedText<keyField(KeyField::AccountText).width>;

// One period of the summary.
struct ReportPeriod {
  int period = 1;          // 1..4
  std::optional<int> age;  // 0 the current period .. 3 periods back; none when not aged
  // Each group's amounts of the period, cleaned as the roll-up cleans one amount,
  // summed over the accounts.
  std::array<ExactSum, kAmountGroups> groups;
  // The accounts' period totals of the period, summed.
  ExactSum total;
  // How many accounts' totals of the period count as zero although their amounts
  // do not add up to zero: beyond the plausible range, or within the near-zero
  // bounds. The groups then add up to more or less than the total.
  std::size_t beyondRange = 0;
  std::size_t nearZero = 0;
};

// How long an account has owed: the oldest period back (1..3) whose total is above
// zero, of an account whose balance is above zero; 0 for an account that owes
// nothing older than the current period, for credits and zero balances, and for
// every account of a set that cannot be aged.
inline constexpr int kOldestAge = kPeriods - 1;

// The accounts of one age and their balances, summed.
struct AgeStep {
  std::size_t accounts = 0;
  ExactSum balance;
};

// An account that takes part in a close-out.
struct ReportAccount {
  std::size_t record = 0;
  KeyTextBytes keyBytes;          // the key text's bytes, trailing blanks dropped
  AccountTextBytes accountBytes;  // likewise the account text
  std::int16_t bucketRecord = 0;
  // The period totals as the roll-up computes them, in the order of the
  // summary's periods (current first when aged).
  std::array<MbfDouble, kPeriods> periods{};
  ExactSum balance;  // the four period totals, summed
  // Whether a period other than the current one holds a total.
  bool holdsOlder = false;
  int age = 0;  // 0..kOldestAge
};

// An account on a bucket record below the first one that takes part.
struct ApartAccount {
  std::size_t record = 0;
  KeyTextBytes keyBytes;
  AccountTextBytes accountBytes;
  std::int16_t bucketRecord = 0;
};

// check's findings of one kind: how many of each severity, and the first of them.
struct FindingKind {
  std::string kind;
  Severity severity = Severity::Error;
  std::size_t count = 0;
  std::vector<const Finding*> first;  // at most kFindingsShown
};
inline constexpr std::size_t kFindingsShown = 10;

// check's findings summed up as they are found: how many of each severity and,
// by kind, a count and the first kFindingsShown as check lists them. Nothing
// more is held, however many there are.
class FindingSummary final : public FindingSink {
 public:
  void add(Finding finding, const FindingPlace& place) override;
  std::size_t size() const { return errors_ + warnings_; }
  bool empty() const { return size() == 0; }
  std::size_t count(Severity severity) const {
    return severity == Severity::Error ? errors_ : warnings_;
  }
  // The kinds in the order check's list first meets them, errors before
  // warnings; their findings held by the summary.
  std::vector<FindingKind> kinds() const;

 private:
  struct Kind {
    std::string_view kind;
    Severity severity = Severity::Error;
    std::size_t count = 0;
    std::vector<std::pair<FindingPlace, Finding>> first;  // in list order
  };
  std::vector<Kind> kinds_;
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
};
inline std::vector<FindingKind> findingKinds(const FindingSummary& findings) {
  return findings.kinds();
}
inline std::size_t countOf(const FindingSummary& findings, Severity severity) {
  return findings.count(severity);
}

// Whether a report keeps every finding of check, for a form that lists them all,
// or only their summary.
enum class FindingsKept { Summary, Every };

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
  std::array<AgeStep, kOldestAge + 1> ages;  // by age, 0 first
  FindingSummary findings;                   // what check finds
  std::vector<Finding> everyFinding;         // in the list's order, when kept
  // Seconds since 1970-01-01 00:00 UTC: when the report was made, and when the
  // later of the two files was last written (none where the host cannot tell).
  std::int64_t madeAt = 0;
  std::optional<std::int64_t> booksChangedAt;
};

AgingReport agingReport(const AccountSet& set, const SetName& name,
                        FindingsKept kept = FindingsKept::Summary);

// What the account lists are sorted by: the balance (largest first); the age
// (oldest first, then the balance); the record, the key or the account text
// (ascending). Ties keep record order.
enum class AccountOrder { Balance, Age, Record, Key, Name };
inline constexpr std::array<std::string_view, 5> kAccountOrderNames = {"balance", "age", "record",
                                                                       "key", "name"};
std::string_view accountOrderName(AccountOrder order);
// The words a reader is told: "largest balance first", "oldest first, then balance", ...
std::string accountOrderText(AccountOrder order);

// The accounts in that order; the first `count` of them, all when count is 0.
std::vector<const ReportAccount*> sortedAccounts(const AgingReport& report, AccountOrder order,
                                                 std::size_t count);

// "2027-01-04 08:30:12 UTC".
std::string reportTimeText(std::int64_t seconds);

// The summary row's label: "current", "1 period back", "2 periods back", ...,
// or "period N" when the set is not aged.
std::string periodLabel(const ReportPeriod& period);

// The decimals an amount is shown with.
inline constexpr int kShownDecimals = 2;

// An amount for a reader: rounded half away from zero to two decimals, the
// integer digits grouped by thousands: "28,000.25", "-1,250.00".
std::string shownAmount(const ExactSum& amount);
std::string shownAmount(MbfDouble amount);

// Text bytes for a reader: printable ASCII as it is (a backslash doubled), any
// other byte as \xNN.
std::string readableText(const std::string& bytes);

}  // namespace closeout::acctset
