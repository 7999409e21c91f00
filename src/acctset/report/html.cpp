/*
 * Builds the HTML form of an aging report by appending markup, section after section, to one
 * growing string that is handed to a TextSink in pieces. The headline, summary tables, chart,
 * account table, accounts taking no part and findings follow in that order, each read from the
 * finished report without changing it. Printed amounts go through shownAmount on the exact
 * figures, while the chart places its bars and ticks with approximate doubles. The markup, the
 * style and the script are tied together by ids, class names and column positions, so a change to
 * one of them usually needs a matching change in the others. The script stands last in the body
 * because it looks up the table and its controls as soon as it runs.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "number_forms.h"
#include "report/forms.h"
#include "report/html_text.h"

namespace closeout::acctset {
namespace {

// The page's style: one column of sections up to 75rem wide; the account table
// scrolls inside its own box where the window is narrower than its columns, its
// first column staying in view; the account text never narrower than 16
// characters. Printed on paper of either orientation (A4 in mind), the summary
// and the chart share the first page, side by side where the summary's figures
// leave room for the chart; the headings repeat on every page (the sort buttons
// inside them step aside in print: a heading repeated on a later page does not
// paint a button's text).
constexpr std::string_view kStyle = R"css(
:root{--total:#0072b2;--g1:#e69f00;--g2:#009e73;--g3:#cc79a7;--ink:#1b1b1b;--muted:#595959;--line:#d4d4d4;--a1:#fff4cc;--a2:#ffe0b3;--a3:#ffd1d1;--mark:#8a3b00}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif;color:var(--ink);background:#fff}
main{max-width:75rem;margin:0 auto;padding:1rem 1.25rem 2.5rem}
h1{font-size:1.5rem;margin:.25rem 0 .75rem}
h2{font-size:1.15rem;margin:2rem 0 .6rem;padding-bottom:.2rem;border-bottom:2px solid var(--line)}
p{margin:.4rem 0}
.headline{display:flex;flex-wrap:wrap;gap:.5rem 2.25rem;margin:0}
.headline dt{font-size:.8rem;color:var(--muted)}
.headline dd{margin:0;font-size:1.15rem;font-weight:600;font-variant-numeric:tabular-nums}
.warn{border-left:4px solid #b00020;background:#fdecee;padding:.5rem .75rem}
.summary{display:grid;grid-template-columns:minmax(0,1fr) minmax(0,1fr);gap:1.5rem;align-items:start}
@media (max-width:80rem){.summary{grid-template-columns:minmax(0,1fr)}}
.note{font-size:.85rem;color:var(--muted)}
figure{margin:0}
figcaption{font-size:.85rem;color:var(--muted)}
svg{display:block;width:100%;height:auto;max-width:40rem}
svg text{font:11px system-ui,sans-serif;fill:var(--ink)}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;width:100%}
th,td{padding:.2rem .45rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top;overflow-wrap:anywhere}
th{font-weight:600;background:#f4f4f4}
th small{display:block;font-weight:400;color:var(--muted)}
.n,#acc td:nth-child(n+4),#acc td:first-child{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap;overflow-wrap:normal}
#acc td:last-child{text-align:left}
#periods td,#periods th{white-space:nowrap}
#periods td:nth-child(n+2){text-align:right;font-variant-numeric:tabular-nums}
#periods td small{display:block;color:var(--muted)}
#periods tr.all td{font-weight:600;border-top:2px solid var(--ink)}
#acc{font-size:14px;width:100%}
#acc th,#acc td{white-space:nowrap}
#acc td:nth-child(3),#acc th:nth-child(3){white-space:normal;min-width:calc(16ch + .9rem);max-width:calc(22ch + .9rem);width:calc(22ch + .9rem);overflow-wrap:anywhere}
#acc td:nth-child(2){white-space:normal;min-width:calc(12ch + .9rem);overflow-wrap:anywhere}
#acc td:first-child,#acc th:first-child{position:sticky;left:0;background:#fff;z-index:1}
#acc thead th:first-child{background:#f4f4f4}
tr.a1 td{background:var(--a1)}tr.a2 td{background:var(--a2)}tr.a3 td{background:var(--a3)}
tr.a1 td:first-child{box-shadow:inset 3px 0 var(--mark)}
tr.a2 td:first-child{box-shadow:inset 6px 0 var(--mark)}
tr.a3 td:first-child{box-shadow:inset 10px 0 var(--mark)}
.age{font-weight:600;color:var(--mark)}
.key{display:inline-block;width:.9em;height:.9em;vertical-align:-.1em;margin-right:.3em;border:1px solid var(--ink)}
.sw0{background:var(--total)}.sw1{background:var(--g1)}.sw2{background:repeating-linear-gradient(45deg,var(--g2) 0 3px,#fff 3px 5px)}.sw3{background:radial-gradient(circle,#fff 30%,var(--g3) 32%) 0 0/5px 5px}
.mark{display:inline-block;padding:0 .35em;color:var(--mark);font-weight:600}
.m1{background:var(--a1);box-shadow:inset 3px 0 var(--mark)}.m2{background:var(--a2);box-shadow:inset 6px 0 var(--mark)}.m3{background:var(--a3);box-shadow:inset 10px 0 var(--mark);padding-left:.8em}
.controls{display:flex;flex-wrap:wrap;gap:.5rem 1.5rem;align-items:center;margin:.4rem 0}
.controls[hidden]{display:none}
th button{all:unset;font:inherit;color:inherit;cursor:pointer;display:block;width:100%;text-align:inherit}
th button:focus-visible{outline:2px solid var(--total)}
th[aria-sort=descending] button::after{content:" \25BC"}
th[aria-sort=ascending] button::after{content:" \25B2"}
#acc.only-old tbody tr:not(.a1):not(.a2):not(.a3){display:none}
.findings li{margin:.15rem 0;overflow-wrap:anywhere}
.findings .error,h3.error{color:#b00020;font-weight:600}
h3{font-size:1rem;margin:.8rem 0 .2rem}
footer{margin-top:2rem;font-size:.8rem;color:var(--muted)}
@media print{
@page{margin:10mm}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{font-size:8pt}
main{max-width:none;padding:0}
h1{font-size:13pt;margin:0 0 .3rem}h2{font-size:10pt;margin:.6rem 0 .3rem}
.scroll{overflow:visible}
.summary{display:flex;flex-wrap:wrap;gap:.6rem}
.summary>*{flex:1 1 0}
.summary>figure{min-width:8cm}
svg{max-width:9cm}
#acc{font-size:7pt}
#acc th,#acc td{padding:.1rem .25rem}
#acc td:first-child,#acc th:first-child{position:static}
.controls{display:none}
th button{display:contents}
tr{break-inside:avoid}
thead{display:table-header-group}
h2{break-after:avoid}
#accounts{break-before:page}
}
)css";

// Sorting by any column of the accounts (numbers largest first on the first
// click), and a switch to show only the accounts with amounts in older periods.
constexpr std::string_view kScript = R"js(
(function () {
  var table = document.getElementById('acc');
  if (!table) return;
  var body = table.tBodies[0];
  var heads = table.querySelector('thead tr').cells;
  var current = -1, descending = false;
  function value(row, column, numeric) {
    var text = row.cells[column].textContent;
    if (!numeric) return text;
    var number = parseFloat(text.replace(/,/g, ''));
    return isNaN(number) ? 0 : number;
  }
  function sortBy(column) {
    var numeric = heads[column].classList.contains('n');
    descending = column === current ? !descending : numeric;
    current = column;
    var rows = Array.prototype.slice.call(body.rows);
    var keyed = rows.map(function (row, i) { return [value(row, column, numeric), i, row]; });
    keyed.sort(function (a, b) {
      var order = a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0;
      if (descending) order = -order;
      return order || a[1] - b[1];
    });
    var fragment = document.createDocumentFragment();
    keyed.forEach(function (k) { fragment.appendChild(k[2]); });
    body.appendChild(fragment);
    for (var i = 0; i < heads.length; i++) {
      if (i === column) heads[i].setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else heads[i].removeAttribute('aria-sort');
    }
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    var button = document.createElement('button');
    button.type = 'button';
    while (head.firstChild) button.appendChild(head.firstChild);
    head.appendChild(button);
    button.addEventListener('click', function () { sortBy(column); });
  });
  var controls = document.getElementById('controls');
  if (controls) {
    controls.hidden = false;
    document.getElementById('only-old').addEventListener('change', function (e) {
      table.classList.toggle('only-old', e.target.checked);
    });
  }
})();
)js";

// The chart's geometry, in its own units.
constexpr double kChartWidth = 560;
constexpr double kChartHeight = 300;
constexpr double kPlotLeft = 84;
// The plot is 548 - 84 = 464 units wide, which gives each of the four periods a slot of 116.
constexpr double kPlotRight = 548;
constexpr double kPlotTop = 36;
// The 52 units below the plot hold three lines of text: the period's label at 264, its number at
// 278 and the axis title at 294.
constexpr double kPlotBottom = 248;
// The legend above the plot, right of the amount axis's title.
constexpr double kLegendLeft = 104;
// The four legend entries start at 104, 216, 328 and 440; the last one's text starts at 459 and
// has to end before the chart's width of 560.
constexpr double kLegendStep = 112;
// A period's bars take 46 + 3 * (17 + 3) = 106 units of its 116-unit slot, which leaves 5 on
// either side. Wider bars or gaps must stay within the slot, or neighbouring periods run into each
// other.
constexpr double kTotalBarWidth = 46;
constexpr double kGroupBarWidth = 17;
constexpr double kBarGap = 3;
constexpr int kWantedTicks = 5;
// The amount axis counts in millions where a label in units would be longer
// than the room left of the plot holds: "-900,000,000" is the longest that fits.
constexpr double kMillion = 1e6;
// Compared with the ends of the rounded scale, not with the largest amount itself, since the end
// ticks are the longest labels.
constexpr double kLongestInUnits = 1e9;
// The page goes out a piece at a time: after this many account rows.
constexpr std::size_t kRowsPerPiece = 500;
// A first guess at the page's size, to grow it rarely.
constexpr std::size_t kPageBytes = std::size_t{64} * 1024;

// Indexed by a bar's kind: 0 the total, 1 to 3 the groups; the legend uses the same index. The
// first two take their colours from variables set in kStyle, the last two name patterns that
// addChart defines in the same svg, so their ids must match.
constexpr std::array<std::string_view, kAmountGroups + 1> kFills = {"var(--total)", "var(--g1)",
                                                                    "url(#hatch)", "url(#dots)"};

// A chart position as SVG text with two decimals. std::to_chars writes a point whatever the
// locale, which the attributes need; a decimal comma would be read as a separator or an error.
std::string coordinate(double value) {
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, 2);
  (void)error;
  return {buffer.data(), end};
}

// A tick step of 1, 2 or 5 times a power of ten giving about kWantedTicks steps.
double tickStep(double range) {
  // The range must be above zero, as log10 of zero is minus infinity; chartScale sees to that. For
  // a range of 12,000 the rough step is 2,400 and the power 1,000; 1,000 and 2,000 are too small,
  // so the step is 5,000.
  const double rough = range / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (rough <= factor * power) return factor * power;
  }
  // Reached when the rough step lies above five times the power: a range of 28,000 gives 5,600, so
  // the step is 10,000.
  return 10 * power;
}

// Writes a tick with just the decimals its step needs: a step of 0.5 has a floored logarithm of -1
// and gives one decimal, 0.05 gives two, and 1 or more gives none. The value and the step must be
// in the same unit.
std::string tickText(double value, double step) {
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, decimals);
  (void)error;
  std::string text(buffer.data(), end);
  // Ticks come from repeated addition, so the one at zero can be a tiny remainder that prints as
  // "-0.0" or "0.00". Text without a digit other than 0 becomes a plain "0".
  if (text.find_first_not_of("-0.") == std::string::npos) return "0";
  return groupedDigits(text);
}

// Maps amounts linearly onto the plot's height. SVG's y grows downwards, so `low` lies at
// kPlotBottom and `high` at kPlotTop: on a scale from 0 to 15,000, y(0) is 248, y(7,500) is 142
// and y(15,000) is 36. `high` must be above `low`, since y divides by their difference.
struct Scale {
  double low = 0;
  double high = 1;
  double step = 1;
  double y(double value) const {
    return kPlotBottom - (value - low) / (high - low) * (kPlotBottom - kPlotTop);
  }
};

// Finds one scale that holds the totals and group sums of all periods, so that bars can be
// compared across the chart. Both ends start at 0, which keeps the zero line in the plot even when
// all amounts have the same sign.
Scale chartScale(const AgingReport& report) {
  double low = 0;
  double high = 0;
  for (const ReportPeriod& period : report.periods) {
    for (const ExactSum* sum :
         {&period.total, &period.groups[0], &period.groups[1], &period.groups[2]}) {
      low = std::min(low, sum->approximate());
      high = std::max(high, sum->approximate());
    }
  }
  // With all amounts zero the range would be zero, and both tickStep's logarithm and Scale::y's
  // division would break down; a high end of 1 gives an empty chart with a usable axis.
  if (high - low <= 0) high = 1;
  Scale scale;
  scale.step = tickStep(high - low);
  // Both ends move outwards to whole steps, so no bar leaves the plot and the ticks pass through
  // zero. Amounts from -3,200 to 12,000 have a range of 15,200 and a step of 5,000, and the axis
  // runs from -5,000 to 15,000.
  scale.low = std::floor(low / scale.step) * scale.step;
  scale.high = std::ceil(high / scale.step) * scale.step;
  return scale;
}

// Adds one bar with a tooltip that states its exact figure. `kind` is 0 for the period's total and
// 1 to 3 for its groups; it chooses the fill, the label and the data-kind attribute.
void addBar(std::string& out, const Scale& scale, double x, double width, const ExactSum& value,
            std::size_t kind, const ReportPeriod& period) {
  // Bars start at the zero line, not at the plot's bottom. For an amount below zero `top` lies
  // lower on the page than `zero`, so the rectangle's y is the smaller of the two and its height
  // their absolute difference: SVG does not allow a negative height.
  const double zero = scale.y(0);
  const double top = scale.y(value.approximate());
  std::string label = periodLabel(period) + ", period " + std::to_string(period.period) + ", ";
  std::string kindName = "total";
  if (kind == 0) {
    label += "total ";
  } else {
    kindName = "group" + std::to_string(kind);
    label += "group " + std::to_string(kind) + " ";
  }
  label += shownAmount(value);
  out += "<rect class=\"bar\" data-kind=\"" + kindName + "\" data-period=\"" +
         std::to_string(period.period) + "\" x=\"" + coordinate(x) + "\" y=\"" +
         coordinate(std::min(top, zero)) + "\" width=\"" + coordinate(width) + "\" height=\"" +
         coordinate(std::abs(zero - top)) + "\" fill=\"" + std::string(kFills[kind]) +
         "\" stroke=\"#1b1b1b\" stroke-width=\"0.5\"><title>" + escapedText(label) +
         "</title></rect>\n";
}

// Draws in paint order, as later SVG elements cover earlier ones: the grid lines first, then the
// bars, and the zero line last. The scale is worked out once and shared by ticks, bars and zero
// line, so they agree with each other.
void addChart(std::string& out, const AgingReport& report) {
  const Scale scale = chartScale(report);
  out += "<figure><svg id=\"chart\" viewBox=\"0 0 " + coordinate(kChartWidth) + " " +
         coordinate(kChartHeight) +
         "\" role=\"img\" aria-labelledby=\"chart-title\">\n"
         "<title id=\"chart-title\">Total of each period, and each amount group's sum beside "
         "it</title>\n"
         "<defs><pattern id=\"hatch\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"#009e73\"/>"
         "<rect width=\"2\" height=\"5\" fill=\"#fff\"/></pattern>"
         "<pattern id=\"dots\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"5\" height=\"5\" fill=\"#cc79a7\"/><circle cx=\"2.5\" cy=\"2.5\" "
         "r=\"1.3\" fill=\"#fff\"/></pattern></defs>\n";
  // Legend.
  const std::array<std::string_view, kAmountGroups + 1> names = {"period total", "group 1",
                                                                 "group 2", "group 3"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double x = kLegendLeft + static_cast<double>(i) * kLegendStep;
    out += "<rect x=\"" + coordinate(x) + "\" y=\"6\" width=\"14\" height=\"14\" fill=\"" +
           std::string(kFills[i]) + "\" stroke=\"#1b1b1b\" stroke-width=\"0.5\"/><text x=\"" +
           coordinate(x + 19) + "\" y=\"17\">" + std::string(names[i]) + "</text>\n";
  }
  // The amount axis, its ticks and grid lines.
  const bool inMillions = std::max(-scale.low, scale.high) >= kLongestInUnits;
  // Only the labels change unit; positions are still worked out from the full amounts. A largest
  // amount of 910,000,000 gets a step of 200,000,000 and an axis up to 1,000,000,000, which is
  // then labelled "1,000" under the title "amount, millions".
  const double unit = inMillions ? kMillion : 1;
  // The added half step lets the last tick through when the repeated additions land slightly above
  // `high`, yet is too small to let a further tick in.
  for (double tick = scale.low; tick <= scale.high + scale.step / 2; tick += scale.step) {
    const std::string y = coordinate(scale.y(tick));
    out += "<line x1=\"" + coordinate(kPlotLeft) + "\" x2=\"" + coordinate(kPlotRight);
    out += "\" y1=\"" + y;
    out += "\" y2=\"" + y;
    out += "\" stroke=\"#e2e2e2\"/><text x=\"" + coordinate(kPlotLeft - 6);
    out += "\" y=\"" + y;
    out +=
        "\" dy=\"4\" text-anchor=\"end\">" + tickText(tick / unit, scale.step / unit) + "</text>\n";
  }
  // The axis title above its ticks, where no tick label reaches.
  out += "<text class=\"axis-title\" x=\"4\" y=\"" + coordinate(kPlotTop - 12) + "\">" +
         (inMillions ? "amount, millions" : "amount") + "</text>\n";
  out += "<line x1=\"" + coordinate(kPlotLeft) + "\" x2=\"" + coordinate(kPlotLeft) + "\" y1=\"" +
         coordinate(kPlotTop) + "\" y2=\"" + coordinate(kPlotBottom) + "\" stroke=\"#1b1b1b\"/>\n";
  // The bars, one slot per period.
  const double slot = (kPlotRight - kPlotLeft) / kPeriods;
  // Counts one gap for each group bar, the one to its left, so the total bar and the three group
  // bars with the gaps between them fill this width exactly.
  const double groupWidth = kTotalBarWidth + kAmountGroups * (kGroupBarWidth + kBarGap);
  for (std::size_t i = 0; i < report.periods.size(); ++i) {
    const ReportPeriod& period = report.periods[i];
    // Centres the bars in their slot: the first period's begin at 84 + 5 = 89, the second's at
    // 205.
    double x = kPlotLeft + static_cast<double>(i) * slot + (slot - groupWidth) / 2;
    addBar(out, scale, x, kTotalBarWidth, period.total, 0, period);
    x += kTotalBarWidth + kBarGap;
    for (std::size_t g = 0; g < period.groups.size(); ++g) {
      // Groups are counted from 0 in the array but from 1 as a bar's kind, because kind 0 is the
      // total.
      addBar(out, scale, x, kGroupBarWidth, period.groups[g], g + 1, period);
      x += kGroupBarWidth + kBarGap;
    }
    const std::string middle = coordinate(kPlotLeft + (static_cast<double>(i) + 0.5) * slot);
    out += "<text x=\"" + middle;
    out += "\" y=\"" + coordinate(kPlotBottom + 16) + "\" text-anchor=\"middle\">" +
           periodLabel(period) + "</text><text x=\"";
    out += middle;
    out += "\" y=\"" + coordinate(kPlotBottom + 30) + "\" text-anchor=\"middle\">period " +
           std::to_string(period.period) + "</text>\n";
  }
  // Drawn after the bars so that it stays visible where they meet it; it need not be at the bottom
  // of the plot, as amounts below zero move it up.
  const std::string zero = coordinate(scale.y(0));
  out += "<line class=\"zero\" x1=\"" + coordinate(kPlotLeft) + "\" x2=\"" +
         coordinate(kPlotRight) + "\" y1=\"" + zero + "\" y2=\"" + zero +
         "\" stroke=\"#1b1b1b\" stroke-width=\"1.5\"/>\n";
  out += "<text x=\"" + coordinate((kPlotLeft + kPlotRight) / 2) + "\" y=\"" +
         coordinate(kChartHeight - 6) + "\" text-anchor=\"middle\">" +
         (report.currentPeriod ? "period, the current one first" : "period (not aged)") +
         "</text>\n</svg>\n<figcaption>Bars below the zero line are totals below zero.</figcaption>"
         "</figure>\n";
}

void addHeadline(std::string& out, const AgingReport& report) {
  out += "<h1>Aging report of <span id=\"set\">" + escapedText(report.set) + "</span></h1>\n";
  out += "<dl class=\"headline\">";
  // Puts `value` into the page as markup, without escaping it, because the findings entry passes a
  // link. Text that comes from the books has to be escaped before it is passed here.
  const auto item = [&out](std::string_view term, const std::string& id, const std::string& value) {
    out += "<div><dt>" + std::string(term) + "</dt><dd id=\"" + id + "\">" + value + "</dd></div>";
  };
  std::string current = "not known";
  if (report.currentPeriod) current = std::to_string(*report.currentPeriod);
  item("Current period", "current-period", current);
  item("Close-out", "close-out", report.closeOutDue ? "due" : "not due");
  item("Accounts taking part", "account-count", std::to_string(report.accounts.size()));
  item("Taking no part", "apart-count", std::to_string(report.apart.size()));
  item("Balance, all periods", "balance", shownAmount(report.balance));
  // These counts cover all findings, not just the first few of each kind that the summary holds
  // and the page lists.
  const std::size_t errors = countOf(report.findings, Severity::Error);
  const std::size_t warnings = countOf(report.findings, Severity::Warning);
  item("check finds", "finding-counts",
       "<a href=\"#findings\">" + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
           ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + "</a>");
  // The header's field is shown as it was read, beside the headline's "not known" where the run
  // cannot use it, so a reader can see which value was refused.
  out += "</dl>\n<p>AGE header current period " + escapedText(report.currentPeriodRead) +
         ". Report made <time id=\"made-at\">" + reportTimeText(report.madeAt) +
         "</time>; the books last changed <span id=\"books-changed-at\">" +
         (report.booksChangedAt ? reportTimeText(*report.booksChangedAt)
                                : std::string("at a time not known")) +
         "</span>.</p>\n";
  if (!report.currentPeriod) {
    out += "<p class=\"warn\" role=\"alert\" id=\"cannot-age\">" + escapedText(report.cannotAge) +
           ". The periods are listed by number, 1 to 4; they cannot be aged.</p>\n";
  }
}

// Adds the table of periods by groups, followed by notes on totals that the roll-up counts as
// zero. The groups' columns come first and the total last, and the style aligns all columns after
// the first as numbers.
void addSummaryTable(std::string& out, const AgingReport& report) {
  out += "<div class=\"scroll\"><table id=\"periods\"><thead><tr><th>Period</th>";
  for (int g = 1; g <= kAmountGroups; ++g) {
    out += "<th class=\"n\"><span class=\"key sw" + std::to_string(g) + "\"></span>Group " +
           std::to_string(g) + "</th>";
  }
  out += "<th class=\"n\"><span class=\"key sw0\"></span>Total</th></tr></thead><tbody>\n";
  for (const ReportPeriod& period : report.periods) {
    out += "<tr data-period=\"" + std::to_string(period.period) + "\"><td>" + periodLabel(period);
    // Only an aged period needs its number added: its label reads "current" or "1 period back",
    // while the label of a period that is not aged is the number already.
    if (period.age) out += "<small>period " + std::to_string(period.period) + "</small>";
    out += "</td>";
    for (const ExactSum& group : period.groups) out += "<td>" + shownAmount(group) + "</td>";
    out += "<td>" + shownAmount(period.total) + "</td></tr>\n";
  }
  // This row shows the report's own sums rather than adding up the rounded texts above it, so it
  // can differ from them in the last digit: two amounts of 0.125 each show as 0.13, but their sum
  // shows as 0.25.
  out += "<tr class=\"all\"><td>All four periods</td>";
  for (const ExactSum& group : report.allGroups) out += "<td>" + shownAmount(group) + "</td>";
  out += "<td>" + shownAmount(report.balance) + "</td></tr>\n</tbody></table></div>\n";
  // Totals the roll-up counts as zero: the groups then differ from the total.
  std::string notes;
  for (const ReportPeriod& period : report.periods) {
    // The notes are gathered first so that the block, with its introduction, appears only when at
    // least one period has something to tell. A period can have both kinds of note, and then a
    // semicolon joins them.
    if (period.beyondRange == 0 && period.nearZero == 0) continue;
    notes += "<li>" + periodLabel(period) +
             (period.age ? " (period " + std::to_string(period.period) + ")" : "") + ": ";
    if (period.beyondRange != 0) {
      notes +=
          std::to_string(period.beyondRange) +
          (period.beyondRange == 1 ? " account whose amounts add" : " accounts whose amounts add") +
          " up beyond " + std::string(kPlausibleBoundsText);
    }
    if (period.nearZero != 0) {
      notes += std::string(period.beyondRange != 0 ? "; " : "") + std::to_string(period.nearZero) +
               (period.nearZero == 1 ? " account" : " accounts") +
               " whose amounts add up to a non-zero sum within " + std::string(kNearZeroBoundsText);
    }
    notes += "</li>";
  }
  if (!notes.empty()) {
    out +=
        "<div class=\"note\" id=\"counted-as-zero\"><p>The roll-up counts these totals as "
        "zero, so the groups add up to more or less than the total:</p><ul>" +
        notes + "</ul></div>\n";
  }
  out +=
      "<p class=\"note\" id=\"legend\">Groups 1 to 3 are the three amount groups of every "
      "bucket record, as the books hold them; the periods are the four periods each group "
      "holds, the current one first. A close-out rolls up the current period and clears the "
      "oldest, which then becomes current.</p>\n";
}

// The accounts by how long they have owed.
void addAges(std::string& out, const AgingReport& report) {
  // Without a usable current period there is no age to group by: all accounts would fall under age
  // 0, and the table would wrongly say that none owes in an older period.
  if (!report.currentPeriod) return;
  out +=
      "<div class=\"scroll\"><table id=\"ages\"><caption class=\"note\">Accounts by the "
      "oldest period back they still owe in</caption><thead><tr><th scope=\"col\">Age</th>"
      "<th scope=\"col\" class=\"n\">Accounts</th><th scope=\"col\" class=\"n\">Balance"
      "</th></tr></thead><tbody>\n";
  // Runs from the oldest age down to 0, and the age is also the index into `ages`. The classes m1
  // to m3 give each age the same shade and stripe that its rows have in the account table.
  for (int age = kOldestAge; age >= 0; --age) {
    const AgeStep& step = report.ages[static_cast<std::size_t>(age)];
    out += "<tr data-age=\"" + std::to_string(age) + "\"><td>" +
           (age == 0 ? std::string("none (current only, a credit or zero)")
                     : "<span class=\"mark m" + std::to_string(age) + "\">" + std::to_string(age) +
                           " back</span>") +
           "</td><td class=\"n\">" + std::to_string(step.accounts) + "</td><td class=\"n\">" +
           shownAmount(step.balance) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
}

// The age as the page marks it: its words, which a printout and any reader tell
// apart, beside a stripe as wide as the age and a shade of its own.
std::string ageCell(int age) {
  // An empty cell still sorts correctly: the script reads it as 0, below "1 back". For the other
  // ages the number must stay at the front of the text, because the script takes it with
  // parseFloat.
  if (age == 0) return "";
  return "<span class=\"age\">" + std::to_string(age) + " back</span>";
}

// `handOn` is called after every kRowsPerPiece rows: the page goes out in pieces.
void addAccounts(std::string& out, const AgingReport& report, const ReportListing& listing,
                 const std::function<void()>& handOn) {
  std::size_t owing = 0;
  // Starts at 1, since age 0 stands for accounts that owe nothing older than the current period.
  for (std::size_t age = 1; age < report.ages.size(); ++age) owing += report.ages[age].accounts;
  out += "<section id=\"accounts\"><h2>Accounts</h2>\n<p>" +
         std::to_string(report.accounts.size()) + " accounts take part; " + std::to_string(owing) +
         " of them owe in an older period, marked by the oldest period back they still owe in "
         "(<span class=\"mark m1\">1 back</span> <span class=\"mark m2\">2 back</span> "
         "<span class=\"mark m3\">3 back</span>); credits and zero balances are not marked. "
         "Listed by " +
         accountOrderText(listing.order) + ". ";
  out +=
      "Each period total is the one the roll-up computes; the current period's is what the "
      "next close-out writes.</p>\n";
  // Stays hidden until the script shows it, so a page whose script does not run offers no controls
  // that do nothing. The script finds both elements by their ids.
  out +=
      "<div class=\"controls\" id=\"controls\" hidden><span>Select a column heading to sort "
      "by it (Age: the oldest first).</span><label><input type=\"checkbox\" id=\"only-old\"> "
      "only accounts that owe in an older period</label></div>\n";
  // The class "n" on a heading tells the script to compare that column as numbers, largest first
  // on the first click; a column without it is compared as text. The style picks out the key,
  // account and amount columns by position, so moving or adding a column means changing its
  // selectors too.
  out +=
      "<div class=\"scroll\"><table id=\"acc\"><thead><tr><th scope=\"col\" class=\"n\">"
      "Record</th><th scope=\"col\">Key</th><th scope=\"col\">Account</th>";
  for (const ReportPeriod& period : report.periods) {
    out += "<th scope=\"col\" class=\"n\">" + periodLabel(period);
    if (period.age) out += "<small>period " + std::to_string(period.period) + "</small>";
    out += "</th>";
  }
  out +=
      "<th scope=\"col\" class=\"n\">Balance</th><th scope=\"col\" class=\"n\">Age</th>"
      "</tr></thead><tbody>\n";
  // Cells and rows are left unclosed, as HTML allows, to keep a page of many
  // accounts small.
  std::size_t rows = 0;
  // A count of 0 asks for all accounts: the page takes the listing's order but does not apply its
  // `top`, as the table can be sorted and filtered by the reader.
  for (const ReportAccount* account : sortedAccounts(report, listing.order, 0)) {
    // The test comes before the row is added, so the first piece ends after 499 rows and the next
    // after 999. handOn empties `out`, so nothing here may keep a position in it or a reference to
    // its characters across the call.
    if (++rows % kRowsPerPiece == 0) handOn();
    // The class a1 to a3 shades the row and also serves the checkbox, which hides rows that have
    // none of the three. An age of 0 therefore gets no class.
    out += account->age == 0 ? "<tr><td>" : "<tr class=a" + std::to_string(account->age) + "><td>";
    out += std::to_string(account->record);
    out += "<td>";
    // readableText turns bytes outside printable ASCII into \xNN, which keeps the page valid
    // UTF-8, but it leaves characters such as < and & as they are; escaped has to follow to keep
    // them from being read as markup.
    escaped(out, readableText(account->keyBytes));
    out += "<td>";
    escaped(out, readableText(account->accountBytes));
    // An account's totals are in the order of the report's periods, the same order as the headings
    // above, so the cells need no lookup by period number.
    for (const MbfDouble& total : account->periods) {
      out += "<td>";
      out += shownAmount(total);
    }
    out += "<td>";
    out += shownAmount(account->balance);
    out += "<td>";
    out += ageCell(account->age);
    out += '\n';
  }
  out += "</tbody></table></div></section>\n";
}

void addApart(std::string& out, const AgingReport& report) {
  out +=
      "<section id=\"apart\"><h2>Accounts taking no part</h2>\n<p>Accounts on a bucket record "
      "below " +
      std::to_string(kFirstAccountBucket) +
      " are never rolled up; they are left out of every figure above.</p>\n";
  // The section is shown even when it is empty, so a reader can tell that no account was left out;
  // this path has to close the section itself.
  if (report.apart.empty()) {
    out += "<p>None.</p></section>\n";
    return;
  }
  out +=
      "<div class=\"scroll\"><table><thead><tr><th class=\"n\">Record</th><th>Key</th>"
      "<th>Account</th><th class=\"n\">Bucket record</th></tr></thead><tbody>\n";
  for (const ApartAccount& account : report.apart) {
    out += "<tr><td class=\"n\">" + std::to_string(account.record) + "<td>";
    escaped(out, readableText(account.keyBytes));
    out += "<td>";
    escaped(out, readableText(account.accountBytes));
    out += "<td class=\"n\">" + std::to_string(account.bucketRecord) + "\n";
  }
  out += "</tbody></table></div></section>\n";
}

// `handOn` is called after each kind of finding.
void addFindings(std::string& out, const AgingReport& report, const std::function<void()>& handOn) {
  out += "<section id=\"findings\"><h2>What check finds</h2>\n";
  if (report.findings.empty()) {
    out += "<p>Nothing.</p></section>\n";
    return;
  }
  // The kinds point to findings that the report's summary holds, so the report must outlive this
  // loop; the vector itself lives until the loop ends.
  for (const FindingKind& kind : findingKinds(report.findings)) {
    const bool error = kind.severity == Severity::Error;
    out += std::string(error ? "<h3 class=\"error\">Error: " : "<h3>Warning: ") +
           std::to_string(kind.count) + (kind.count == 1 ? " finding of " : " findings of ");
    escaped(out, kind.kind);
    out += "</h3>\n<ul class=\"findings\">\n";
    for (const Finding* finding : kind.first) {
      out += error ? "<li class=\"error\">" : "<li>";
      escaped(out, findingText(*finding));
      out += "\n";
    }
    // `count` covers all findings of the kind, while `first` holds at most kFindingsShown of them:
    // with 37 found, 10 are listed and the line says "... and 27 more".
    if (kind.count > kind.first.size()) {
      out += "<li>... and " + std::to_string(kind.count - kind.first.size()) + " more\n";
    }
    out += "</ul>\n";
    handOn();
  }
  // Compares the total over all kinds. With no more than kFindingsShown in all, no kind can have
  // been cut short and the list above is complete, so the command is not mentioned.
  if (report.findings.size() > kFindingsShown) {
    out += "<p><code>acctset check ";
    escaped(out, report.set);
    out += "</code> lists all " + std::to_string(report.findings.size()) + ".</p>\n";
  }
  out += "</section>\n";
}

}  // namespace

// Writes the whole page in document order. Each helper leaves its own elements closed, so the tags
// opened here, among them the summary's two columns, are closed here as well.
void writeReportHtml(const AgingReport& report, const ReportListing& listing, TextSink& sink) {
  std::string out;
  out.reserve(kPageBytes);
  // Captures `out` and `sink` by reference and empties `out` after each write, so a stretch of the
  // page reaches the sink once and memory need not hold the whole page.
  auto handOn = [&] {
    sink.write(out);
    out.clear();
  };
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Aging report: ";
  escaped(out, report.set);
  out += "</title>\n<style>";
  // Goes in unescaped, since a browser does not decode character references inside a style
  // element; the text must not contain the closing tag of that element.
  out += kStyle;
  out += "</style></head><body><main>\n";
  addHeadline(out, report);
  out += "<section id=\"summary\"><h2>Aging summary</h2>\n<div class=\"summary\">\n";
  out += "<div>";
  addSummaryTable(out, report);
  addAges(out, report);
  out += "</div>";
  // The chart is the second child of the summary's grid, beside the element that holds both
  // tables; the style puts it below them where the window is narrow.
  addChart(out, report);
  out += "</div></section>\n";
  addAccounts(out, report, listing, handOn);
  addApart(out, report);
  addFindings(out, report, handOn);
  out +=
      "<footer>Made by acctset report. Amounts are exact sums, shown rounded half away from "
      "zero to two decimals.</footer>\n</main>\n<script>";
  // Also unescaped: escaping would turn comparisons such as `i < heads.length` into broken script.
  // The text must not contain the closing script tag, even within a string.
  out += kScript;
  out += "</script></body></html>\n";
  // Hands on what has gathered since the last piece. Without this call the footer and the script
  // would be lost, and with them whatever followed the last kind of finding.
  handOn();
}

// Collects the pieces in memory through the same writer, so both functions give the same page.
std::string reportHtml(const AgingReport& report, const ReportListing& listing) {
  KeptText page;
  writeReportHtml(report, listing, page);
  // The explicit move is needed: `kept` is a member of a local object, which a return statement
  // would otherwise copy, and the page can be large.
  return std::move(page.kept);
}

}  // namespace closeout::acctset
