#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "report/forms.h"

namespace closeout::acctset {
namespace {

// A summary row with its bar fits a terminal of kLineWidth columns; the bars
// are at most kBarWidth long and, where the amounts are wide, at least
// kNarrowestBar.
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kNarrowestBar = 5;
constexpr char kBarAbove = '#';
constexpr char kBarBelow = '=';
constexpr std::string_view kOlderMark = "*";
constexpr std::string_view kGap = "  ";

using Row = std::vector<std::string>;

// A row of fixed cells.
Row cells(std::initializer_list<std::string_view> texts) { return {texts.begin(), texts.end()}; }

std::string padLeft(const std::string& text, std::size_t width) {
  std::string padded(width - std::min(width, text.size()), ' ');
  return padded += text;
}
std::string padRight(const std::string& text, std::size_t width) {
  std::string padded = text;
  return padded.append(width - std::min(width, text.size()), ' ');
}

void endLine(std::string& out) {
  out.erase(out.find_last_not_of(' ') + 1);
  out += '\n';
}

// A row of cells, the first `left` of them left-aligned, the rest right-aligned.
void addRow(std::string& out, const Row& row, const std::vector<std::size_t>& widths,
            std::size_t left) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    out += i < left ? padRight(row[i], widths[i]) : padLeft(row[i], widths[i]);
    out += kGap;
  }
  endLine(out);
}

std::vector<std::size_t> columnWidths(const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  return widths;
}

// largest: the largest magnitude of the totals, total among them.
std::string bar(const ExactSum& total, double largest, std::size_t width) {
  if (total.isZero()) return "";
  const double share = std::abs(total.approximate()) / largest;
  const auto length = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::lround(share * static_cast<double>(width))));
  return std::string(length, total.isNegative() ? kBarBelow : kBarAbove);
}

void addHeadline(std::string& out, const AgingReport& report) {
  out += "Aging report of " + report.set + "\n";
  if (report.currentPeriod) {
    out += "Current period " + std::to_string(*report.currentPeriod) +
           " (AGE header: " + report.currentPeriodRead + ")";
  } else {
    out += "Current period not known: " + report.cannotAge +
           "; the periods are listed by number, 1 to 4, and cannot be aged";
  }
  out += report.closeOutDue ? "; a close-out is due\n" : "; no close-out is due\n";
  out += std::to_string(report.accounts.size()) + " accounts take part, " +
         std::to_string(report.apart.size()) + " take no part (bucket record below " +
         std::to_string(kFirstAccountBucket) + ")\nBalance of all four periods " +
         shownAmount(report.balance) + "\n";
}

void addSummary(std::string& out, const AgingReport& report) {
  std::vector<Row> rows;
  Row heading = cells({"Aging summary", ""});
  for (int g = 1; g <= kAmountGroups; ++g) heading.push_back("group " + std::to_string(g));
  heading.emplace_back("total");
  rows.push_back(heading);
  double largest = 0;
  for (const ReportPeriod& period : report.periods) {
    // A period that is not aged is labelled by its number alone.
    Row row(2);
    row[0] = periodLabel(period);
    if (period.age) row[1] = "period " + std::to_string(period.period);
    for (const ExactSum& group : period.groups) row.push_back(shownAmount(group));
    row.push_back(shownAmount(period.total));
    rows.push_back(row);
    largest = std::max(largest, std::abs(period.total.approximate()));
  }
  Row all = cells({"all four periods", ""});
  for (const ExactSum& group : report.allGroups) all.push_back(shownAmount(group));
  all.push_back(shownAmount(report.balance));
  rows.push_back(all);

  // The bars start in one column after the table, each as long as its share
  // of the largest total.
  const std::vector<std::size_t> widths = columnWidths(rows);
  std::size_t tableWidth = 0;
  for (const std::size_t width : widths) tableWidth += width + kGap.size();
  const std::size_t barWidth = tableWidth + kNarrowestBar > kLineWidth
                                   ? kNarrowestBar
                                   : std::min(kBarWidth, kLineWidth - tableWidth);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    addRow(line, rows[r], widths, 2);
    if (r >= 1 && r <= report.periods.size()) {
      line.pop_back();
      line = padRight(line, tableWidth) + bar(report.periods[r - 1].total, largest, barWidth);
      endLine(line);
    }
    out += line;
  }
  const bool below = std::any_of(report.periods.begin(), report.periods.end(),
                                 [](const ReportPeriod& p) { return p.total.isNegative(); });
  out += std::string("(bars: ") + kBarAbove + " a total above zero";
  if (below) out += std::string(", ") + kBarBelow + " below zero";
  out += ", scaled to the largest)\n";
}

void addLargest(std::string& out, const AgingReport& report, std::size_t top) {
  const std::vector<const ReportAccount*> accounts = largestBalances(report, top);
  out += "Largest balances: " + std::to_string(accounts.size()) + " of " +
         std::to_string(report.accounts.size()) + " accounts" +
         (accounts.size() < report.accounts.size() ? " (--top 0 shows all)" : "") + "\n";
  if (accounts.empty()) return;
  std::vector<Row> rows;
  Row labels(4);
  Row heading = cells({"", "record", "key", "account"});
  for (const ReportPeriod& period : report.periods) {
    labels.emplace_back();
    if (period.age) labels.back() = periodLabel(period);
    heading.push_back("period " + std::to_string(period.period));
  }
  heading.emplace_back("balance");
  rows.push_back(labels);
  rows.push_back(heading);
  bool older = false;
  for (const ReportAccount* account : accounts) {
    Row row = cells({account->holdsOlder ? kOlderMark : std::string_view()});
    row.push_back(std::to_string(account->record));
    row.push_back(readableText(account->keyBytes));
    row.push_back(readableText(account->accountBytes));
    for (const MbfDouble& total : account->periods) row.push_back(shownAmount(total));
    row.push_back(shownAmount(account->balance));
    rows.push_back(std::move(row));
    older = older || account->holdsOlder;
  }
  const std::vector<std::size_t> widths = columnWidths(rows);
  for (const auto& row : rows) addRow(out, row, widths, 4);
  if (older) out += std::string(kOlderMark) + " older periods hold amounts\n";
}

void addApart(std::string& out, const AgingReport& report) {
  if (report.apart.empty()) return;
  out += "\nAccounts that take no part (bucket record below " +
         std::to_string(kFirstAccountBucket) + "):\n";
  std::vector<Row> rows;
  rows.push_back(cells({"record", "key", "account", "bucket record"}));
  for (const ApartAccount& account : report.apart) {
    Row& row = rows.emplace_back();
    row.push_back(std::to_string(account.record));
    row.push_back(readableText(account.keyBytes));
    row.push_back(readableText(account.accountBytes));
    row.push_back(std::to_string(account.bucketRecord));
  }
  const std::vector<std::size_t> widths = columnWidths(rows);
  for (const auto& row : rows) addRow(out, row, widths, 3);
}

}  // namespace

std::string reportText(const AgingReport& report, std::size_t top) {
  std::string out;
  addHeadline(out, report);
  out += "\n";
  addSummary(out, report);
  out += "\n";
  addLargest(out, report, top);
  addApart(out, report);
  if (report.findings.empty()) {
    out += "\nWhat check finds: nothing\n";
  } else {
    out += "\nWhat check finds:\n" + findingsText(report.findings);
  }
  return out;
}

}  // namespace closeout::acctset
