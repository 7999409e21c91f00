/*
 * Lays out an aging report as plain text for a terminal. Each add function appends one section to
 * the same string, and reportText fixes their order. Tables are first gathered as rows of text
 * cells, then measured by columnWidths and only then written, since a column's width depends on
 * all of its rows. Widths are counted in bytes. The account list has a layout of its own, because
 * its key and account texts may be cut to fit the line.
 */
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
constexpr std::string_view kGap = "  ";
// Ends a text cut to fit the line.
constexpr std::string_view kCutMark = "~";
// A key or account text is never cut shorter than this.
constexpr std::size_t kShortestText = 6;

using Row = std::vector<std::string>;

// Makes the plural by adding an "s" alone: "0 errors", "1 error", "2 errors".
std::string countText(std::size_t count, std::string_view thing) {
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// An age as the lists mark it: "1 back", "2 back", "3 back".
std::string ageMark(int age) { return std::to_string(age) + " back"; }

// A text in lines within kLineWidth, broken at blanks; lines after the first
// indented by `indent` blanks. A word longer than a line stands alone.
void wrapped(std::string& out, std::string_view text, std::size_t indent = 0) {
  std::string line;
  // Tells whether a word has been put in the line yet. The line's own length cannot tell this, as
  // a new line already holds its indent.
  bool empty = true;
  std::size_t start = 0;
  // Blanks at the start of the text are kept: each gives an empty word, and the blank that joins
  // it to the next is still written. addFindings relies on this for its two leading blanks.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the joining blank: a line of 74 bytes takes a word of 5 and is then exactly 80,
    // while one of 75 would reach 81 and is ended first. With no word in the line yet the test is
    // passed over, so an overlong word is still placed.
    if (!empty && line.size() + 1 + word.size() > kLineWidth) {
      out += line + "\n";
      line.assign(indent, ' ');
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
    start = end + 1;
  }
  if (!line.empty()) out += line + "\n";
}

// A row of fixed cells.
Row cells(std::initializer_list<std::string_view> texts) { return {texts.begin(), texts.end()}; }

std::string padLeft(const std::string& text, std::size_t width) {
  // The min keeps the unsigned subtraction from wrapping round when the text is longer than the
  // width; such a text comes back whole, without padding.
  std::string padded(width - std::min(width, text.size()), ' ');
  return padded += text;
}
std::string padRight(const std::string& text, std::size_t width) {
  std::string padded = text;
  return padded.append(width - std::min(width, text.size()), ' ');
}

void endLine(std::string& out) {
  // Strips the blanks at the end of the last line only, as the search stops at an earlier line's
  // newline. If nothing but blanks is there, the search gives npos, and npos + 1 is 0, so
  // everything is erased.
  out.erase(out.find_last_not_of(' ') + 1);
  out += '\n';
}

// A row of cells, the first `left` of them left-aligned, the rest right-aligned.
void addRow(std::string& out, const Row& row, const std::vector<std::size_t>& widths,
            std::size_t left) {
  // `widths` needs an entry for each cell of the row, which holds when it was measured from the
  // same rows. The gap written after the last cell is taken off again by endLine.
  for (std::size_t i = 0; i < row.size(); ++i) {
    out += i < left ? padRight(row[i], widths[i]) : padLeft(row[i], widths[i]);
    out += kGap;
  }
  endLine(out);
}

std::vector<std::size_t> columnWidths(const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length: the widths grow to the longest row, and a new column starts at 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  return widths;
}

// largest: the largest magnitude of the totals, total among them.
std::string bar(const ExactSum& total, double largest, std::size_t width) {
  // A zero total gets no bar. Returning here also avoids dividing by `largest`, which is 0 when
  // all the totals are zero.
  if (total.isZero()) return "";
  const double share = std::abs(total.approximate()) / largest;
  // At least one mark, so that a small total still shows. With a width of 30, a share of 0.5 gives
  // 15 marks, while 0.01 gives 0.3, which rounds to 0 and is raised to 1.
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
    // Without a current period the reason takes the place of the number and its header text.
    out += "Current period not known: " + report.cannotAge +
           "; the periods are listed by number, 1 to 4, and cannot be aged";
  }
  out += report.closeOutDue ? "; a close-out is due\n" : "; no close-out is due\n";
  out += std::to_string(report.accounts.size()) + " accounts take part, " +
         std::to_string(report.apart.size()) + " take no part (bucket record below " +
         std::to_string(kFirstAccountBucket) + ")\nBalance of all four periods " +
         shownAmount(report.balance) + "\n";
  out += "Made " + reportTimeText(report.madeAt) + "; the books last changed " +
         (report.booksChangedAt ? reportTimeText(*report.booksChangedAt) : "at a time not known") +
         "\n";
  out += "check finds " + countText(countOf(report.findings, Severity::Error), "error") + " and " +
         countText(countOf(report.findings, Severity::Warning), "warning") +
         (report.findings.empty() ? "" : " (What check finds, below)") + "\n";
}

// The accounts that owe, by how long, and what the summary's totals leave out.
void addAges(std::string& out, const AgingReport& report) {
  // Ages are counted back from the current period, so without one the whole section is left out.
  if (!report.currentPeriod) return;
  out += "\nAccounts by age, the oldest period back that an account owing a balance owes:\n";
  std::vector<Row> rows;
  rows.push_back(cells({"age", "accounts", "balance"}));
  // Runs from the oldest age down to 0. The age is the index into `report.ages`, which therefore
  // needs kOldestAge + 1 entries.
  for (int age = kOldestAge; age >= 0; --age) {
    const AgeStep& step = report.ages[static_cast<std::size_t>(age)];
    // The reference is good only until the next row is added, as growing the vector may move its
    // rows.
    Row& row = rows.emplace_back();
    row.push_back(age == 0 ? std::string("none (current only, credit or zero)") : ageMark(age));
    row.push_back(std::to_string(step.accounts));
    row.push_back(shownAmount(step.balance));
  }
  const std::vector<std::size_t> widths = columnWidths(rows);
  for (const auto& row : rows) addRow(out, row, widths, 1);
}

void addCountedAsZero(std::string& out, const AgingReport& report) {
  for (const ReportPeriod& period : report.periods) {
    // One sentence is written for each period that has such accounts, and none for the others.
    if (period.beyondRange == 0 && period.nearZero == 0) continue;
    std::string line = "In " + periodLabel(period) +
                       (period.age ? " (period " + std::to_string(period.period) + ")" : "") +
                       " the totals of ";
    if (period.beyondRange != 0) {
      line += countText(period.beyondRange, "account") + " add up beyond " +
              std::string(kPlausibleBoundsText);
    }
    if (period.nearZero != 0) {
      // The wording hangs on whether the first half was written. With 2 accounts beyond the range
      // and 1 near zero the line reads "2 accounts add up beyond ... and of 1 account to a
      // non-zero sum within ..."; with near-zero accounts alone the verb "add up" is put in here.
      line += std::string(period.beyondRange != 0 ? " and of " : "") +
              countText(period.nearZero, "account") +
              (period.beyondRange != 0 ? " to" : " add up to") + " a non-zero sum within " +
              std::string(kNearZeroBoundsText);
    }
    wrapped(out, line +
                     ": the roll-up counts them as zero, so the groups add up to more or "
                     "less than the total");
  }
}

void addLegend(std::string& out) {
  wrapped(out,
          "Groups 1 to 3 are the three amount groups of every bucket record, as the books hold "
          "them; the periods are the four periods each group holds, the current one first. A "
          "close-out rolls up the current period and clears the oldest, which becomes current.");
}

void addSummary(std::string& out, const AgingReport& report) {
  std::vector<Row> rows;
  // The first two columns are the label and the period number. Every row starts with these two
  // cells, even if the second is empty, so that the amounts stay under their headings.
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
    // Magnitudes are compared, so a large total below zero sets the scale as well. The row of all
    // four periods is not part of it and gets no bar.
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
  // The bars take what the table leaves: a table of 40 columns gives min(30, 40) = 30, one of 60
  // gives 20. One of 78 leaves less than the narrowest bar, so 5 is used and the row runs past the
  // line. The subtraction cannot wrap, as it is reached only with a table of at most 75.
  const std::size_t barWidth = tableWidth + kNarrowestBar > kLineWidth
                                   ? kNarrowestBar
                                   : std::min(kBarWidth, kLineWidth - tableWidth);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    addRow(line, rows[r], widths, 2);
    // Row 0 is the heading and the last row the overall totals, so period r - 1 stands in row r.
    if (r >= 1 && r <= report.periods.size()) {
      // addRow has already stripped the blanks and ended the line. The newline is taken off and
      // the line padded back to the table's width, so that all bars start in one column; for a
      // zero total endLine removes that padding again.
      line.pop_back();
      line = padRight(line, tableWidth) + bar(report.periods[r - 1].total, largest, barWidth);
      endLine(line);
    }
    out += line;
  }
  // The mark for totals below zero is explained only when at least one period has such a total.
  const bool below = std::any_of(report.periods.begin(), report.periods.end(),
                                 [](const ReportPeriod& p) { return p.total.isNegative(); });
  out += std::string("(bars: ") + kBarAbove + " a total above zero";
  if (below) out += std::string(", ") + kBarBelow + " below zero";
  out += ", scaled to the largest)\n";
}

// The account list's columns, one blank apart to leave the texts room.
constexpr std::string_view kListGap = " ";
// These are positions in the rows that addAccounts builds (age, record, key, account); a change to
// the order there has to be made here too.
constexpr std::size_t kKeyColumn = 2;
constexpr std::size_t kAccountColumn = 3;

// Cuts the key and account texts so that the rows fit the line: the account
// text first, neither below kShortestText. Whether any was cut.
bool fitTexts(std::vector<Row>& rows, std::vector<std::size_t>& widths) {
  std::size_t line = 0;
  for (const std::size_t width : widths) line += width + kListGap.size();
  // No gap follows the last column, so the one counted for it is taken back.
  line -= kListGap.size();
  if (line <= kLineWidth) return false;
  std::size_t over = line - kLineWidth;
  // The account column gives way first, the key column only for what is then left over. With 30
  // bytes too many, an account column of 30 gives 24 and a key column of 10 gives 4; the remaining
  // 2 stay, and the rows are 82 wide.
  for (const std::size_t column : {kAccountColumn, kKeyColumn}) {
    // A column already narrower than kShortestText keeps its width, which also keeps the next
    // subtraction from going below zero.
    const std::size_t shortest = std::min(widths[column], kShortestText);
    const std::size_t cut = std::min(over, widths[column] - shortest);
    widths[column] -= cut;
    over -= cut;
  }
  bool cut = false;
  for (Row& row : rows) {
    for (const std::size_t column : {kKeyColumn, kAccountColumn}) {
      if (row[column].size() <= widths[column]) continue;
      // The mark counts towards the width. The heading is cut like any other row: in a column of
      // 6, "account" becomes "accou~". A cell is wider than its column only if that column was
      // narrowed, and then the column is still kShortestText wide, so there is room for the mark.
      row[column] = row[column].substr(0, widths[column] - kCutMark.size()) + std::string(kCutMark);
      cut = true;
    }
  }
  return cut;
}

void addAccounts(std::string& out, const AgingReport& report, const ReportListing& listing) {
  // Without a limit in the listing the text shows kTextTop accounts, and the line below says how
  // many of all are shown.
  const std::vector<const ReportAccount*> accounts =
      sortedAccounts(report, listing.order, listing.top.value_or(kTextTop));
  out += listing.order == AccountOrder::Balance
             ? std::string("Largest balances: ")
             : "Accounts by " + accountOrderText(listing.order) + ": ";
  out += std::to_string(accounts.size()) + " of " + std::to_string(report.accounts.size()) +
         " accounts" + (accounts.size() < report.accounts.size() ? " (--top 0 shows all)" : "") +
         "\n";
  // The line with the counts stands even when there is nothing to list; the table and its legend
  // are then left out.
  if (accounts.empty()) return;
  std::vector<Row> rows;
  Row heading = cells({"age", "record", "key", "account"});
  for (const ReportPeriod& period : report.periods) {
    heading.push_back(period.age ? (*period.age == 0 ? std::string("current")
                                                     : std::to_string(*period.age) + " back")
                                 : "period " + std::to_string(period.period));
  }
  heading.emplace_back("balance");
  rows.push_back(heading);
  for (const ReportAccount* account : accounts) {
    // Age 0 is left blank, so that only the accounts owing from an earlier period carry a number.
    Row row = cells({account->age == 0 ? std::string() : std::to_string(account->age)});
    row.push_back(std::to_string(account->record));
    row.push_back(readableText(account->keyBytes));
    row.push_back(readableText(account->accountBytes));
    for (const MbfDouble& total : account->periods) row.push_back(shownAmount(total));
    row.push_back(shownAmount(account->balance));
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths = columnWidths(rows);
  // With `wide` set, fitTexts is not called at all: the texts stay whole, the rows may pass
  // kLineWidth, and the legend does not mention the cut mark.
  const bool cut = !listing.wide && fitTexts(rows, widths);
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) line += kListGap;
      // Only the key and account are left-aligned. addRow cannot be used here, since it
      // left-aligns a leading run of cells and sets the wider gap.
      line += i >= kKeyColumn && i <= kAccountColumn ? padRight(row[i], widths[i])
                                                     : padLeft(row[i], widths[i]);
    }
    endLine(line);
    out += line;
  }
  std::string legend =
      "age: the oldest period back (1 to 3) that an account owing a balance "
      "still owes";
  if (cut) legend += "; " + std::string(kCutMark) + " ends a text cut to fit (--wide: whole)";
  wrapped(out, legend);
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
  // The first three columns are left-aligned, the bucket record right-aligned.
  for (const auto& row : rows) addRow(out, row, widths, 3);
}

// The findings by kind: a count and the first lines of each.
void addFindings(std::string& out, const AgingReport& report) {
  if (report.findings.empty()) {
    out += "\nWhat check finds: nothing\n";
    return;
  }
  out += "\nWhat check finds:\n";
  for (const FindingKind& kind : findingKinds(report.findings)) {
    out += (kind.severity == Severity::Error ? "error: " : "warning: ") +
           countText(kind.count, "finding") + " of " + kind.kind + "\n";
    // The first line keeps its two blanks and the lines that follow are indented by four, so that
    // a long finding still reads as one.
    for (const Finding* finding : kind.first) wrapped(out, "  " + findingText(*finding), 4);
    // The rest is given as a number: a kind counted 12 times with 5 lines shown ends in "... and 7
    // more".
    if (kind.count > kind.first.size()) {
      out += "  ... and " + std::to_string(kind.count - kind.first.size()) + " more\n";
    }
  }
  if (report.findings.size() > kFindingsShown) {
    out += "acctset check " + report.set + " lists all " + std::to_string(report.findings.size()) +
           "\n";
  }
}

}  // namespace

std::string reportText(const AgingReport& report, const ReportListing& listing) {
  std::string out;
  addHeadline(out, report);
  out += "\n";
  addSummary(out, report);
  // Follows the summary directly, without a blank line, as it explains why the groups in that
  // table may not add up to the total.
  addCountedAsZero(out, report);
  addLegend(out);
  // addAges and addApart may write nothing, so they bring their own blank line; the one before the
  // account list is written here, because that section always has at least its first line.
  addAges(out, report);
  out += "\n";
  addAccounts(out, report, listing);
  addApart(out, report);
  addFindings(out, report);
  return out;
}

}  // namespace closeout::acctset
