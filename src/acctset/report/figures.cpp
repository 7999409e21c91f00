/*
 * Computes the figures of the aging report and the small texts that show them. agingReport reads
 * the current period, lays out the periods by age, then goes through the accounts once, adding
 * each to its own row, the period totals, the age steps and the grand totals in exact arithmetic.
 * Findings from checkSet go into a FindingSummary, which counts them all but holds only the first
 * few of each kind. sortedAccounts and FindingSummary::kinds hand out pointers into the report and
 * the summary, which must outlive them unchanged.
 */
#include "report/figures.h"

#include <algorithm>
#include <compare>
#include <stdexcept>

#include "books/generation_record.h"
#include "books/set_rules.h"
#include "fields.h"
#include "files/run_error.h"
#include "host/shown_bytes.h"
#include "number_forms.h"

namespace closeout::acctset {
namespace {

template <std::size_t N>
std::string trimmedBytes(const FieldBytes<N>& field) {
  std::string bytes(field.text());
  // For a field of blanks only, npos + 1 wraps to 0 and the whole string is erased.
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return bytes;
}

// Every amount the report adds is cleaned (within the plausible range) or a
// period total the roll-up cleaned (an amount or an exact sum of them), which an
// exact sum always holds.
template <class Term>
void addExactly(ExactSum& sum, const Term& term) {
  if (!sum.add(term)) throw std::logic_error("an exact sum of the report left its range");
}

// The periods of the summary: the current one and those before it, or 1..4.
void arrangePeriods(AgingReport& report) {
  if (!report.currentPeriod) {
    // The age stays unset, which is how periodLabel knows to write "period 3" and not an age.
    for (int i = 0; i < kPeriods; ++i) report.periods[static_cast<std::size_t>(i)].period = i + 1;
    return;
  }
  // The periods take turns: the one after the current period is the oldest (the
  // next close-out clears it to become current), the one after that the next
  // oldest, and so on.
  auto period = static_cast<std::int16_t>(*report.currentPeriod);
  report.periods[0].period = period;
  report.periods[0].age = 0;
  // Walks forward through the periods while the age falls. With period 2 current, 3 gets age 3, 4
  // gets age 2 and 1 gets age 1. Each row's index equals its age, which agingReport relies on when
  // it looks for the oldest amount owed.
  for (int age = kPeriods - 1; age > 0; --age) {
    period = nextPeriod(period);
    ReportPeriod& row = report.periods[static_cast<std::size_t>(age)];
    row.period = period;
    row.age = age;
  }
}

// The current period as the roll-up reads it, or why it cannot age the amounts:
// the stop of a roll-up that selects the period's slots for an account.
void ageByCurrentPeriod(AgingReport& report, const AgeHeader& header) {
  const HeaderNumber read = readCurrentPeriod(header.currentPeriodText.text());
  // Set before the outcome is known, because the cannotAge text quotes it as well.
  report.currentPeriodRead = quotedText(header.currentPeriodText.text());
  std::optional<RunStop> stop = read.stop;
  if (read.value) {
    report.currentPeriodRead += " read as " + std::to_string(*read.value);
    // A value that reads as a number may still select no slots. The stop is then made from the
    // value, in place of the one that reading would have given.
    if (const std::optional<PeriodSlots> slots = selectPeriodSlots(periodOfRollUp(*read.value))) {
      report.currentPeriod = slots->period;
      return;
    }
    stop = currentPeriodStop(*read.value, true, false);
  }
  // A period the roll-up has no slots for always stops it.
  const RunStop& why = stop.value();
  report.cannotAge = "the close-out cannot use the current period " + report.currentPeriodRead +
                     ": it would end with " + runStopText(why) + " (" +
                     std::string(errorText(why.error)) + ")";
}

// Whether an amount is owed: above zero.
bool owes(const ExactSum& amount) { return !amount.isZero() && !amount.isNegative(); }
// Strictly greater, so a zero total is not owed, nor is a credit.
bool owes(MbfDouble amount) { return std::is_gt(MbfDouble::compare(amount, MbfDouble{})); }

}  // namespace

AgingReport agingReport(const AccountSet& set, const SetName& name, FindingsKept kept) {
  AgingReport report;
  report.set = name.text;
  report.closeOutDue = set.age.header.closeOutDue();
  ageByCurrentPeriod(report, set.age.header);
  // Must follow ageByCurrentPeriod, which sets the current period that the layout starts from.
  arrangePeriods(report);

  // Room for every account at once: a vector that grows holds its old room too.
  report.accounts.reserve(accountsVisited(set.key));
  for (std::size_t index = 0; index < accountsVisited(set.key); ++index) {
    const AccountRecord& account = set.key.records[index];
    const std::size_t number = index + kFirstAccountRecord;
    // An account that takes no part is listed apart and adds nothing to any total or age step; its
    // record number is still used up, so later accounts keep theirs.
    if (!account.takesPart()) {
      report.apart.push_back({number, trimmedBytes(account.keyText),
                              trimmedBytes(account.accountText), account.bucketRecordNumber});
      continue;
    }
    const BucketAmounts amounts = bucketRecordAsRead(set.age, account.bucketRecordNumber).amounts;

    ReportAccount row;
    row.record = number;
    row.keyBytes = trimmedBytes(account.keyText);
    row.accountBytes = trimmedBytes(account.accountText);
    row.bucketRecord = account.bucketRecordNumber;
    for (std::size_t i = 0; i < report.periods.size(); ++i) {
      ReportPeriod& period = report.periods[i];
      // Dereferenced without a check: arrangePeriods must have given each row a period that has
      // slots.
      const PeriodSlots slots = *selectPeriodSlots(static_cast<std::int16_t>(period.period));
      // Cleaned amounts never overflow a period total.
      const MbfDouble sum = periodSum(amounts, slots);
      const MbfDouble total = cleanedTotal(sum);
      // Counts the totals that cleaning changed, by reason. The cleaned total, not the raw sum,
      // goes into the balance and the period's total.
      switch (totalCleaning(sum)) {
        case TotalCleaning::BeyondRange:
          ++period.beyondRange;
          break;
        case TotalCleaning::NearZero:
          ++period.nearZero;
          break;
        case TotalCleaning::Kept:
          break;
      }
      row.periods[i] = total;
      addExactly(row.balance, total);
      addExactly(period.total, total);
      // Index 0 is the current period. Without a current period the index says nothing about age,
      // and the flag is cleared after the loop.
      if (i > 0 && !total.isZero()) row.holdsOlder = true;
      for (std::size_t g = 0; g < slots.slots.size(); ++g) {
        // Slot numbers start at 1, the amounts at index 0.
        const MbfDouble amount =
            cleanedAmount(amounts[static_cast<std::size_t>(slots.slots[g] - 1)]);
        // The groups add amounts cleaned one by one, while period.total adds cleaned totals, so
        // the groups need not add up to the total where cleaning changed it.
        addExactly(period.groups[g], amount);
        addExactly(report.allGroups[g], amount);
      }
    }
    addExactly(report.balance, row.balance);
    // The age is that of the oldest period with something owed, and is looked for only when the
    // whole balance is owed. Periods of 50, 0, 20 and -5 from the current one back give age 2: the
    // credit at age 3 is passed over. With 10 and -30 the balance is negative and no search is
    // made.
    if (report.currentPeriod && owes(row.balance)) {
      for (int age = kOldestAge; age > 0; --age) {
        if (owes(row.periods[static_cast<std::size_t>(age)])) {
          row.age = age;
          break;
        }
      }
    }
    AgeStep& step = report.ages[static_cast<std::size_t>(row.age)];
    ++step.accounts;
    addExactly(step.balance, row.balance);
    report.accounts.push_back(row);
  }
  if (!report.currentPeriod) {
    for (ReportAccount& account : report.accounts) account.holdsOlder = false;
  }
  // Keeping every finding stores the full list and then feeds the summary from it. Otherwise
  // checkSet feeds the summary directly and the full list is never held.
  if (kept == FindingsKept::Every) {
    report.everyFinding = checkSet(set, name);
    // Already in the list's order: each one's place is its number in it.
    std::size_t listed = 0;
    for (const Finding& finding : report.everyFinding) {
      report.findings.add(finding, {.found = listed++});
    }
  } else {
    checkSet(set, name, report.findings);
  }
  return report;
}

std::string_view accountOrderName(AccountOrder order) {
  // Indexed by the enum's value, so the names must stand in the order of the enumerators.
  return kAccountOrderNames[static_cast<std::size_t>(order)];
}

std::string accountOrderText(AccountOrder order) {
  switch (order) {
    case AccountOrder::Balance:
      return "largest balance first";
    case AccountOrder::Age:
      return "oldest first, then largest balance";
    case AccountOrder::Record:
      return "KEY record";
    case AccountOrder::Key:
      return "key";
    case AccountOrder::Name:
      return "account";
  }
  return "";
}

// Orders pointers, not accounts, so the report must outlive the result and its accounts must not
// move. A count of 0 means all of them.
std::vector<const ReportAccount*> sortedAccounts(const AgingReport& report, AccountOrder order,
                                                 std::size_t count) {
  std::vector<const ReportAccount*> sorted;
  sorted.reserve(report.accounts.size());
  for (const ReportAccount& account : report.accounts) sorted.push_back(&account);
  const auto byBalance = [](const ReportAccount* a, const ReportAccount* b) {
    return a->balance > b->balance;
  };
  switch (order) {
    case AccountOrder::Balance:
      // Stable, so equal balances stay in KEY record order, the order in which agingReport added
      // them. The other sorts settle ties the same way.
      std::stable_sort(sorted.begin(), sorted.end(), byBalance);
      break;
    case AccountOrder::Age:
      std::stable_sort(sorted.begin(), sorted.end(), [&](const auto* a, const auto* b) {
        return a->age != b->age ? a->age > b->age : byBalance(a, b);
      });
      break;
    case AccountOrder::Record:
      break;
    case AccountOrder::Key:
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto* a, const auto* b) { return a->keyBytes < b->keyBytes; });
      break;
    case AccountOrder::Name:
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->accountBytes < b->accountBytes;
      });
      break;
  }
  // Cut only after sorting, so the ones left are the first in the chosen order and not the first
  // in the file.
  if (count != 0 && count < sorted.size()) sorted.resize(count);
  return sorted;
}

// Counts each finding but holds only the kFindingsShown earliest by place, for each pair of kind
// and severity. The same kind as an error and as a warning makes two entries.
void FindingSummary::add(Finding finding, const FindingPlace& place) {
  ++(finding.severity == Severity::Error ? errors_ : warnings_);
  auto kind = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) {
    return k.kind == finding.kind && k.severity == finding.severity;
  });
  if (kind == kinds_.end()) {
    kind = kinds_.insert(kinds_.end(), {finding.kind, finding.severity, 0, {}});
    // One more than is shown, since a finding is put in before the last one is dropped.
    kind->first.reserve(kFindingsShown + 1);
  }
  ++kind->count;
  // Found mostly in list order: a finding after the first ones is passed by.
  const auto at =
      std::upper_bound(kind->first.begin(), kind->first.end(), place,
                       [](const FindingPlace& p, const auto& held) { return p < held.first; });
  if (at - kind->first.begin() >= static_cast<std::ptrdiff_t>(kFindingsShown)) return;
  kind->first.emplace(at, place, std::move(finding));
  // An earlier finding that arrives late pushes out the last one held.
  if (kind->first.size() > kFindingsShown) kind->first.pop_back();
}

std::vector<FindingKind> FindingSummary::kinds() const {
  std::vector<const Kind*> order;
  order.reserve(kinds_.size());
  for (const Kind& kind : kinds_) order.push_back(&kind);
  std::sort(order.begin(), order.end(), [](const Kind* a, const Kind* b) {
    if (a->severity != b->severity) return a->severity == Severity::Error;
    // Within a severity, kinds go by their earliest finding. front() needs a non-empty list, which
    // holds because add puts the first finding of a new kind straight into it.
    return a->first.front().first < b->first.front().first;
  });
  std::vector<FindingKind> kinds;
  kinds.reserve(order.size());
  for (const Kind* kind : order) {
    FindingKind& shown = kinds.emplace_back();
    shown.kind = kind->kind;
    shown.severity = kind->severity;
    shown.count = kind->count;
    // Points at the findings the summary holds; a later add may move or drop them, so the result
    // is to be used before that.
    for (const auto& [place, finding] : kind->first) shown.first.push_back(&finding);
  }
  return kinds;
}

std::string reportTimeText(std::int64_t seconds) {
  std::string text = utcTimeText(seconds);  // 2027-01-04T08:30:12Z
  if (text.size() > 2 && text.back() == 'Z') {
    text.pop_back();
    // Done before " UTC" is appended, whose own T would otherwise be replaced too.
    // "2027-01-04T08:30:12Z" becomes "2027-01-04 08:30:12 UTC"; a text without the closing Z is
    // returned as it is.
    std::replace(text.begin(), text.end(), 'T', ' ');
    text += " UTC";
  }
  return text;
}

std::string periodLabel(const ReportPeriod& period) {
  if (!period.age) return "period " + std::to_string(period.period);
  switch (*period.age) {
    case 0:
      return "current";
    case 1:
      return "1 period back";
    default:
      return std::to_string(*period.age) + " periods back";
  }
}

std::string shownAmount(const ExactSum& amount) {
  return groupedDigits(amount.fixedText(kShownDecimals));
}

// Goes through an exact sum of one term, so that single amounts and sums are rounded and grouped
// by the same code.
std::string shownAmount(MbfDouble amount) {
  ExactSum sum;
  addExactly(sum, amount);
  return shownAmount(sum);
}

std::string readableText(const std::string& bytes) {
  return shownBytes(bytes, kPrintableAscii.withBackslashed("\\"));
}

}  // namespace closeout::acctset
