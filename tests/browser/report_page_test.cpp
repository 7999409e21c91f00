// acctset report --html opened in headless Chromium: the rendered page shows the
// exact figures, its chart's bars have the heights of their totals, sorting and
// the page's fit work, and nothing goes to the console. Expectations come from
// exact arithmetic over the roll-up's rules (support/expected_aging.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "devtools_browser.h"
#include "host/host_file_system.h"
#include "support/account_set.h"
#include "support/exact_number.h"
#include "support/expected_aging.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace closeout::testing {
namespace {

const std::filesystem::path kOutput = CLOSEOUT_BROWSER_OUTPUT;
// How long a call in a tab may take where the page may be a ledger of 32 765
// accounts: loading it takes some 5 seconds on an idle machine, 30 on a busy one.
constexpr std::chrono::minutes kLedgerLimit{2};

// Reads back what the page shows: the headline, the summary rows, every
// account row by record, the chart's bars and the zero line, and the page's fit.
constexpr const char* kReadPage = R"js((() => {
  const text = e => e ? e.textContent.trim() : null;
  const cells = r => Array.from(r.cells, c => c.textContent.trim());
  const accounts = {};
  for (const r of document.querySelectorAll('#acc tbody tr')) accounts[text(r.cells[0])] = cells(r);
  const zero = document.querySelector('#chart line.zero').getBoundingClientRect();
  return {
    set: text(document.getElementById('set')),
    currentPeriod: text(document.getElementById('current-period')),
    accountCount: text(document.getElementById('account-count')),
    balance: text(document.getElementById('balance')),
    cannotAge: text(document.getElementById('cannot-age')),
    periods: Array.from(document.querySelectorAll('#periods tbody tr[data-period]'),
                        r => ({period: +r.dataset.period, cells: cells(r)})),
    all: cells(document.querySelector('#periods tr.all')),
    accounts,
    apart: Array.from(document.querySelectorAll('#apart tbody tr'), r => cells(r)),
    zero: (zero.top + zero.bottom) / 2,
    bars: Array.from(document.querySelectorAll('#chart rect.bar'), b => {
      const r = b.getBoundingClientRect();
      return {kind: b.dataset.kind, period: +b.dataset.period, top: r.top, bottom: r.bottom};
    }),
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: innerWidth,
  };
})())js";

struct Page {
  std::filesystem::path file;
  std::string url;
};

std::filesystem::path acctsetProgram() { return ACCTSET_BINARY; }

Page writeReport(const std::filesystem::path& directory, const std::string& base) {
  const std::filesystem::path page = directory / (base + ".html");
  const ProcessResult result =
      runProcess(acctsetProgram().string(), {"report", base, "--html", page.string()}, directory);
  EXPECT_EQ(result.status, 0) << result.errors;
  return {page, "file://" + std::filesystem::absolute(page).string()};
}

void writeSetFiles(const std::filesystem::path& directory, const std::string& base,
                   const AccountSet& set) {
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  writeAccountSet(
      *host, {(directory / (base + ".KEY")).string(), (directory / (base + ".AGE")).string()}, set);
}

mpq_class shownValue(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return plainDecimalValue(text).value();
}

class ReportPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    profile_ = std::make_unique<TempDir>();
    browser_ = std::make_unique<DevToolsBrowser>(profile_->path() / "profile");
  }
  static void TearDownTestSuite() {
    browser_.reset();
    profile_.reset();
  }

  // Every figure the page shows against the expected ones; `sampled` accounts
  // (every one when empty) by record.
  static void expectFigures(const Json& shown, const ExpectedAging& expected,
                            std::vector<std::size_t> sampled = {}) {
    EXPECT_EQ(shown["accountCount"], std::to_string(expected.accounts.size()));
    EXPECT_EQ(shown["balance"], shownCents(expected.balance));
    ASSERT_EQ(shown["periods"].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const Json& row = shown["periods"][i];
      EXPECT_EQ(row["period"], expected.periods[i]) << "summary row " << i;
      ASSERT_EQ(row["cells"].size(), 5u);
      for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(row["cells"][g + 1], shownCents(expected.groups[i][g]))
            << "period " << expected.periods[i] << ", group " << g + 1;
      }
      EXPECT_EQ(row["cells"][4], shownCents(expected.totals[i]))
          << "period " << expected.periods[i];
    }
    for (std::size_t g = 0; g < 3; ++g) {
      EXPECT_EQ(shown["all"][g + 1], shownCents(expected.allGroups[g])) << "group " << g + 1;
    }
    EXPECT_EQ(shown["all"][4], shownCents(expected.balance));

    EXPECT_EQ(shown["accounts"].size(), expected.accounts.size());
    for (const ExpectedAccount& account : expected.accounts) {
      if (!sampled.empty() &&
          std::find(sampled.begin(), sampled.end(), account.record) == sampled.end()) {
        continue;
      }
      const std::string record = std::to_string(account.record);
      ASSERT_TRUE(shown["accounts"].contains(record)) << "record " << record;
      const Json& cells = shown["accounts"][record];
      ASSERT_EQ(cells.size(), 9u);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[3 + i], shownCents(account.periods[i])) << "record " << record;
      }
      EXPECT_EQ(cells[7], shownCents(account.balance)) << "record " << record;
      // The age mark, against the age exact arithmetic gives.
      EXPECT_EQ(cells[8], account.age == 0 ? "" : std::to_string(account.age) + " back")
          << "record " << record;
    }
    ASSERT_EQ(shown["apart"].size(), expected.apart.size());
    for (std::size_t i = 0; i < expected.apart.size(); ++i) {
      EXPECT_EQ(shown["apart"][i][0], std::to_string(expected.apart[i]));
    }
  }

  // Each bar's rendered height is its figure times one scale, above the zero
  // line for a figure above zero and below it for one below.
  static void expectBars(const Json& shown, const ExpectedAging& expected) {
    const double zero = shown["zero"].get<double>();
    double largest = 0;
    double largestHeight = 0;
    struct Bar {
      double value;
      double top;
      double bottom;
      std::string what;
    };
    std::vector<Bar> bars;
    for (const Json& bar : shown["bars"]) {
      const int period = bar["period"].get<int>();
      const auto i = static_cast<std::size_t>(
          std::find(expected.periods.begin(), expected.periods.end(), period) -
          expected.periods.begin());
      ASSERT_LT(i, 4u);
      const std::string kind = bar["kind"];
      const mpq_class value =
          kind == "total" ? expected.totals[i] : expected.groups[i][std::stoul(kind.substr(5)) - 1];
      bars.push_back({value.get_d(), bar["top"].get<double>(), bar["bottom"].get<double>(),
                      kind + " of period " + std::to_string(period)});
      if (std::abs(value.get_d()) > largest) {
        largest = std::abs(value.get_d());
        largestHeight = bars.back().bottom - bars.back().top;
      }
    }
    ASSERT_EQ(bars.size(), 16u);
    ASSERT_GT(largest, 0);
    const double scale = largestHeight / largest;
    for (const Bar& bar : bars) {
      const double height = bar.bottom - bar.top;
      EXPECT_NEAR(height, std::abs(bar.value) * scale, 1.0) << bar.what;
      if (bar.value > 0) {
        EXPECT_NEAR(bar.bottom, zero, 1.0) << bar.what;
      } else if (bar.value < 0) {
        EXPECT_NEAR(bar.top, zero, 1.0) << bar.what;
      }
    }
  }

  // Sorting by balance puts the largest first and keeps the column in order.
  static void expectSortByBalance(BrowserPage& tab, const ExpectedAging& expected) {
    const Json sorted = tab.evaluate(R"js((() => {
      document.querySelector('#acc thead th:nth-child(8) button').click();
      return Array.from(document.querySelectorAll('#acc tbody tr'),
                        r => [r.cells[0].textContent.trim(), r.cells[7].textContent.trim()]);
    })())js");
    ASSERT_EQ(sorted.size(), expected.accounts.size());
    const auto largest = std::max_element(
        expected.accounts.begin(), expected.accounts.end(),
        [](const ExpectedAccount& a, const ExpectedAccount& b) { return a.balance < b.balance; });
    EXPECT_EQ(sorted[0][0], std::to_string(largest->record));
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_TRUE(shownValue(sorted[i - 1][1]) >= shownValue(sorted[i][1]))
          << "row " << i << ": " << sorted[i - 1][1] << " before " << sorted[i][1];
    }
  }

  // No horizontal scroll at 1280 pixels, nor at 390, where the account table
  // scrolls inside its own box; printed on A4 landscape every column fits.
  static void expectFit(BrowserPage& tab) {
    const char* fit = R"js((() => {
      const box = document.getElementById('acc').parentElement;
      return [document.documentElement.scrollWidth, innerWidth, box.scrollWidth, box.clientWidth,
              document.getElementById('acc').getBoundingClientRect().right];
    })())js";
    Json wide = tab.evaluate(fit);
    EXPECT_LE(wide[0], wide[1]) << "horizontal scroll at 1280 pixels";
    EXPECT_LE(wide[2], wide[3]) << "the account table scrolls at 1280 pixels";
    tab.resize(390, 844);
    Json narrow = tab.evaluate(fit);
    EXPECT_LE(narrow[0], narrow[1]) << "the page scrolls sideways at 390 pixels";
    EXPECT_GT(narrow[2], narrow[3]) << "the account table's box does not scroll at 390 pixels";
    // Printed on A4 landscape less 10 mm margins: 277 mm, 1047 CSS pixels.
    tab.resize(1047, 740);
    (void)tab.call("Emulation.setEmulatedMedia", {{"media", "print"}});
    Json printed = tab.evaluate(fit);
    EXPECT_LE(printed[0], printed[1]) << "the printed page is wider than A4";
    EXPECT_LE(printed[4], printed[1]) << "the printed account table is cut off";
    (void)tab.call("Emulation.setEmulatedMedia", {{"media", ""}});
    tab.resize(1280, 900);
  }

  // Opens the page at 1280 pixels and checks what every page must show: the
  // figures (of the `sampled` accounts), the bars, the fit, sorting by balance
  // and a clean console. Gives what the page showed before it was sorted.
  static Json expectPage(BrowserPage& tab, const Page& page, const ExpectedAging& expected,
                         const std::vector<std::size_t>& sampled = {}) {
    (void)tab.open(page.url);
    Json shown = tab.evaluate(kReadPage);
    expectFigures(shown, expected, sampled);
    expectBars(shown, expected);
    expectFit(tab);
    expectSortByBalance(tab, expected);
    EXPECT_EQ(tab.errors(), std::vector<std::string>{});
    return shown;
  }

  // The sample set ACME, made from its description by acctset make.
  static AccountSet makeSample(const std::filesystem::path& directory) {
    const ProcessResult made = runProcess(
        acctsetProgram().string(),
        {"make", std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json", "ACME"}, directory);
    EXPECT_EQ(made.status, 0) << made.errors;
    return readAccountSetIn(directory, "ACME");
  }

  static std::unique_ptr<TempDir> profile_;
  static std::unique_ptr<DevToolsBrowser> browser_;
};

std::unique_ptr<TempDir> ReportPageTest::profile_;
std::unique_ptr<DevToolsBrowser> ReportPageTest::browser_;

TEST_F(ReportPageTest, TheSampleSetsPage) {
  TempDir dir;
  const ExpectedAging expected = expectedAging(makeSample(dir.path()), 2);
  const Page page = writeReport(dir.path(), "ACME");

  BrowserPage tab(*browser_, 1280, 900);
  // The picture of the README: the page as it opens, before any sorting.
  (void)tab.open(page.url);
  tab.screenshot(kOutput / "acme-report.png");
  const Json shown = expectPage(tab, page, expected);
  EXPECT_EQ(shown["set"], "ACME");
  EXPECT_EQ(shown["currentPeriod"], "2");
  EXPECT_TRUE(shown["cannotAge"].is_null());
  EXPECT_EQ(shown["accounts"]["5"][1], "1004");
  EXPECT_EQ(shown["accounts"]["5"][2], "Elm Street Dental");
}

// Period 4 current (the order wraps to 3, 2, 1), totals below zero, amounts the
// roll-up cleans, a total it cleans although its group amounts stay, two
// accounts on one bucket record, one past the end of the AGE file, two that
// take no part, and texts that need escaping.
TEST_F(ReportPageTest, AnOddSetsPage) {
  AccountSetBuilder books({.keyHeaderText = " 9",
                           .indexRecordCount = 9,
                           .bucketCountText = " 6",
                           .periodText = " 4",
                           .flagText = "I"});
  books.addAccount(3);
  books.addAccount(0);
  books.addAccount(4);
  books.addAccount(2);
  books.addAccount(3);
  books.addAccount(40);
  books.addAccount(5);
  books.addAccount(6);
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  books.addBucketTexts(
      {"10.5", "-2000.25", "7.125", "-300", "1.01", "0", "-0.5", "99.99", "0", "-12.75", "0", "5"});
  books.addBucketTexts({"0.004", "1", "150000000", "60000000", "0", "2", "0", "60000000", "-0.009",
                        "3", "0", "60000000"});
  books.addBucketTexts({"0", "0", "-99999999.99", "0", "0", "0", "-0.01", "0", "0", "0", "0", "0"});
  books.addBucketTexts({"250", "250", "250", "250", "0", "0", "0", "0", "0", "0", "0", "0"});
  AccountSet set = books.set();
  set.key.records[0].accountText = FieldBytes<32>::leftJustified(R"(Smith & <Sons> \ "Ltd")");
  set.key.records[0].keyText = FieldBytes<12>::leftJustified("A&B<1>");
  TempDir dir;
  writeSetFiles(dir.path(), "ODD", set);
  const Page page = writeReport(dir.path(), "ODD");
  const ExpectedAging expected = expectedAging(set, 4);
  ASSERT_EQ(expected.apart, (std::vector<std::size_t>{3, 5}));

  BrowserPage tab(*browser_, 1280, 900);
  const Json shown = expectPage(tab, page, expected);
  EXPECT_EQ(shown["currentPeriod"], "4");
  EXPECT_EQ(shown["accounts"]["2"][1], "A&B<1>");
  EXPECT_EQ(shown["accounts"]["2"][2], R"(Smith & <Sons> \\ "Ltd")");
}

// A current period the run cannot use: the page says so and lists periods 1 to 4.
TEST_F(ReportPageTest, ASetThatCannotBeAged) {
  AccountSetBuilder books({.keyHeaderText = " 3",
                           .indexRecordCount = 3,
                           .bucketCountText = " 4",
                           .periodText = " 300",
                           .flagText = "U"});
  books.addAccount(3);
  books.addAccount(4);
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  books.addBucketTexts({"1", "2", "3", "4", "10", "20", "30", "40", "-0.5", "0", "0", "0"});
  books.addBucketTexts({"-8", "0", "0", "16.25", "0", "0", "0", "0", "0", "0", "0", "0"});
  TempDir dir;
  writeSetFiles(dir.path(), "LOST", books.set());
  const Page page = writeReport(dir.path(), "LOST");

  BrowserPage tab(*browser_, 1280, 900);
  (void)tab.open(page.url);
  const Json shown = tab.evaluate(kReadPage);
  EXPECT_EQ(shown["currentPeriod"], "not known");
  ASSERT_TRUE(shown["cannotAge"].is_string());
  EXPECT_NE(shown["cannotAge"].get<std::string>().find("error 5"), std::string::npos);
  expectFigures(shown, expectedAging(books.set(), 0));
  expectBars(shown, expectedAging(books.set(), 0));
  EXPECT_EQ(tab.errors(), std::vector<std::string>{});
}

// Thousands of accounts: sampled rows, the chart, sorting over every row.
TEST_F(ReportPageTest, ALedgerOfManyAccounts) {
  constexpr int kAccounts = 3000;
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = kAccounts + 1,
                           .bucketCountText = std::to_string(kAccounts + 2),
                           .periodText = " 3",
                           .flagText = "U"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  std::mt19937 random(3000);
  std::uniform_int_distribution<int> cents(-5'000'000, 20'000'000);
  for (int i = 0; i < kAccounts; ++i) {
    books.addAccount(static_cast<std::int16_t>(i + 3));
    std::array<MbfDouble, 12> amounts{};
    for (MbfDouble& a : amounts) {
      if (random() % 3 == 0) continue;
      const int c = cents(random);
      a = amount(std::to_string(c / 100) + "." + std::to_string(std::abs(c % 100) + 100).substr(1));
      if (c < 0 && c > -100) a = amount("-0." + std::to_string(-c + 100).substr(1));
    }
    books.addBucket(amounts);
  }
  TempDir dir;
  writeSetFiles(dir.path(), "MANY", books.set());
  const Page page = writeReport(dir.path(), "MANY");
  const ExpectedAging expected = expectedAging(books.set(), 3);

  BrowserPage tab(*browser_, 1280, 900);
  (void)expectPage(tab, page, expected, {2, 3, 17, 500, 501, 502, 1234, 2999, 3000, 3001});
}

// With scripts off the page shows every figure, and no control that needs a script.
TEST_F(ReportPageTest, ReadableWithScriptsOff) {
  TempDir dir;
  const AccountSet sample = makeSample(dir.path());
  const Page page = writeReport(dir.path(), "ACME");
  BrowserPage tab(*browser_, 1280, 900);
  (void)tab.call("Emulation.setScriptExecutionDisabled", {{"value", true}});
  (void)tab.open(page.url, false);
  (void)tab.call("Emulation.setScriptExecutionDisabled", {{"value", false}});
  // Scripts of the test itself run again; the page's own did not.
  const Json shown = tab.evaluate(R"js([document.querySelectorAll('#acc tbody tr').length,
      document.querySelectorAll('#acc th button').length,
      getComputedStyle(document.getElementById('controls')).display])js");
  EXPECT_EQ(shown[0], 12);
  EXPECT_EQ(shown[1], 0);
  EXPECT_EQ(shown[2], "none");
  expectFigures(tab.evaluate(kReadPage), expectedAging(readAccountSetIn(dir.path(), "ACME"), 2));
}

// What the layout checks read from a page at one width: the bounds of the
// account table and the summary, the marks, the headings, the text colours'
// contrast and the chart's labels.
constexpr const char* kReadLayout = R"js((() => {
  const acc = document.getElementById('acc');
  const box = acc.parentElement;
  const probe = document.createElement('span');
  probe.style.cssText = 'display:inline-block;width:16ch';
  const accountHead = acc.tHead.rows[0].cells[2];
  accountHead.appendChild(probe);
  const sixteen = probe.getBoundingClientRect().width;
  probe.remove();
  const firstCell = acc.tBodies[0].rows[0].cells[2];
  const lineHeight = parseFloat(getComputedStyle(firstCell).lineHeight);
  let tallest = 0, narrowest = Infinity;
  for (const r of acc.tBodies[0].rows) {
    tallest = Math.max(tallest, r.getBoundingClientRect().height);
    narrowest = Math.min(narrowest, r.cells[2].getBoundingClientRect().width);
  }
  // The sticky first column: scrolled to its end, the box still shows it.
  box.scrollLeft = box.scrollWidth;
  const stuck = acc.tBodies[0].rows[0].cells[0].getBoundingClientRect().left -
                box.getBoundingClientRect().left;
  box.scrollLeft = 0;
  const periods = document.getElementById('periods');
  const total = periods.tHead.rows[0].cells[4].getBoundingClientRect();
  // Contrast of every text against the background behind it (of the account
  // rows the first hundred: the others are styled as they are).
  const rgb = c => (c.match(/[\d.]+/g) || []).map(Number);
  const luminance = c => {
    const [r, g, b] = c.slice(0, 3).map(v => v / 255)
        .map(v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const background = e => {
    for (; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c.length >= 3 && (c.length < 4 || c[3] > 0)) return c;
    }
    return [255, 255, 255];
  };
  let lowest = 21, lowestText = '';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.parentElement;
    if (!n.textContent.trim() || e.closest('svg,script,style') || !e.getClientRects().length) continue;
    const row = e.closest('#acc tbody tr');
    if (row && row.sectionRowIndex >= 100) continue;
    const a = luminance(rgb(getComputedStyle(e).color)), b = luminance(background(e));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < lowest) { lowest = ratio; lowestText = n.textContent.trim().slice(0, 40); }
  }
  // The chart's labels: none on another, none outside the picture, and the
  // amount axis's labels left of the plot, whose edge is its vertical axis line.
  const chart = document.getElementById('chart');
  const frame = chart.getBoundingClientRect();
  const plotLeft = Math.min(...Array.from(chart.querySelectorAll('line'), l => {
    const r = l.getBoundingClientRect();
    return r.width < 2 ? r.left : Infinity;
  }));
  // The legend's swatches count as labels too.
  const texts = Array.from(chart.querySelectorAll(':scope > text, :scope > rect:not(.bar)'),
                           t => ({text: t.textContent || 'a swatch', box: t.getBoundingClientRect(),
                                  tick: t.getAttribute('text-anchor') === 'end'}));
  const apart = (a, b) => a.right - 0.5 <= b.left || b.right - 0.5 <= a.left ||
                          a.bottom - 0.5 <= b.top || b.bottom - 0.5 <= a.top;
  const overlaps = [], outside = [];
  for (let i = 0; i < texts.length; i++) {
    const t = texts[i];
    for (let j = i + 1; j < texts.length; j++) {
      if (!apart(t.box, texts[j].box)) overlaps.push(t.text + ' / ' + texts[j].text);
    }
    if (t.box.left < frame.left - 0.5 || t.box.right > frame.right + 0.5 ||
        t.box.top < frame.top - 0.5 || t.box.bottom > frame.bottom + 0.5 ||
        (t.tick && t.box.right > plotLeft + 0.5)) outside.push(t.text);
  }
  return {pageWidth: document.documentElement.scrollWidth, windowWidth: innerWidth,
          boxScrolls: box.scrollWidth > box.clientWidth, stuck, sixteen, narrowest, tallest,
          lineHeight, tables: document.querySelectorAll('#acc').length,
          rows: acc.tBodies[0].rows.length, totalRight: total.right,
          summaryScrolls: periods.parentElement.scrollWidth > periods.parentElement.clientWidth,
          headingsRepeat: getComputedStyle(acc.tHead).display, lowest, lowestText,
          chartTexts: texts.length, overlaps, outside,
          marks: Array.from(acc.tBodies[0].rows, r => [r.cells[0].textContent.trim(),
                                                        r.className, r.cells[8].textContent.trim()])};
})())js";

// The accessible nodes of a part of the page, by their ids, as the browser's
// accessibility tree gives them to a screen reader.
class AccessibleTree {
 public:
  explicit AccessibleTree(BrowserPage& tab) : tab_(tab) { (void)tab_.call("Accessibility.enable"); }
  // The node of the element a selector finds.
  Json nodeOf(const std::string& selector) {
    const Json document = tab_.call("DOM.getDocument", {{"depth", 0}});
    const Json element = tab_.call(
        "DOM.querySelector", {{"nodeId", document["root"]["nodeId"]}, {"selector", selector}});
    const Json tree = tab_.call("Accessibility.getPartialAXTree",
                                {{"nodeId", element["nodeId"]}, {"fetchRelatives", false}});
    return remember(tree["nodes"])[0];
  }
  // A node's children in order. The browser gives those of the nodes it leaves
  // out of the tree (ignored) with them.
  std::vector<Json> children(const Json& node) {
    std::vector<Json> found;
    for (const Json& id : node.value("childIds", Json::array())) {
      if (!known_.contains(id.get<std::string>())) {
        (void)remember(
            tab_.call("Accessibility.getChildAXNodes", {{"id", node["nodeId"]}})["nodes"]);
      }
      found.push_back(known_.at(id.get<std::string>()));
    }
    return found;
  }
  // The rows of a table, through its row groups and the nodes left out.
  std::vector<Json> rows(const Json& table) {
    std::vector<Json> found;
    for (const Json& child : children(table)) {
      if (role(child) == "row" && !ignored(child)) {
        found.push_back(child);
      } else if (role(child) == "rowgroup" || ignored(child)) {
        for (Json& row : rows(child)) found.push_back(std::move(row));
      }
    }
    return found;
  }
  static std::string role(const Json& node) { return node["role"].value("value", ""); }
  static bool ignored(const Json& node) { return node.value("ignored", false); }
  static std::string name(const Json& node) {
    return node.contains("name") ? node["name"].value("value", "") : "";
  }

 private:
  const Json& remember(const Json& nodes) {
    for (const Json& node : nodes) known_[node["nodeId"].get<std::string>()] = node;
    return nodes;
  }

  BrowserPage& tab_;
  std::map<std::string, Json> known_;
};

// The account table as a screen reader meets it: a data table whose first row
// holds a named column header over every column, and whose account rows hold
// cells only, none in a column without one.
void expectHeadedCells(BrowserPage& tab, std::size_t accounts) {
  AccessibleTree tree(tab);
  const Json table = tree.nodeOf("#acc");
  ASSERT_EQ(AccessibleTree::role(table), "table") << "the account table is taken for layout";
  const std::vector<Json> rows = tree.rows(table);
  ASSERT_EQ(rows.size(), accounts + 1) << "rows in the accessibility tree";
  std::vector<std::string> headers;
  for (const Json& cell : tree.children(rows[0])) {
    EXPECT_EQ(AccessibleTree::role(cell), "columnheader");
    EXPECT_NE(AccessibleTree::name(cell), "") << "a column header without a name";
    headers.push_back(AccessibleTree::name(cell));
  }
  EXPECT_EQ(headers.size(), 9u);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<Json> cells = tree.children(rows[r]);
    EXPECT_EQ(cells.size(), headers.size()) << "account row " << r;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      EXPECT_EQ(AccessibleTree::role(cells[c]), "cell") << "account row " << r << ", column " << c;
      EXPECT_FALSE(AccessibleTree::ignored(cells[c])) << "account row " << r << ", column " << c;
      EXPECT_LT(c, headers.size()) << "account row " << r << ": a cell beyond the headers";
    }
  }
}

// The printed pages' texts, one a page, as poppler's pdftotext lays them out.
std::vector<std::string> printedPages(BrowserPage& tab, const std::filesystem::path& pdf,
                                      bool landscape) {
  tab.print(pdf, landscape);
  const ProcessResult text =
      runProcess(CLOSEOUT_PDFTOTEXT, {"-layout", pdf.string(), "-"}, pdf.parent_path());
  EXPECT_EQ(text.status, 0) << text.errors;
  std::vector<std::string> pages;
  std::size_t start = 0;
  // pdftotext ends every page with a form feed.
  for (std::size_t end = text.output.find('\f'); end != std::string::npos;
       start = end + 1, end = text.output.find('\f', start)) {
    pages.push_back(text.output.substr(start, end - start));
  }
  return pages;
}

// On paper: the summary and the chart on the first page, and on every later
// page that holds account rows the column headings above them; every account
// row printed once.
void expectPrinted(const std::vector<std::string>& pages, const AccountSet& set,
                   const ExpectedAging& expected) {
  ASSERT_GE(pages.size(), 2u);
  for (const char* text : {"Aging summary", "All four periods", "amount", "period total",
                           "Bars below the zero line"}) {
    EXPECT_NE(pages[0].find(text), std::string::npos) << "page 1 lacks \"" << text << "\"";
  }
  std::map<std::size_t, std::string> keys;
  for (const ExpectedAccount& account : expected.accounts) {
    const std::string_view key = set.key.records[account.record - 2].keyText.text();
    keys[account.record] = std::string(key.substr(0, key.find(' ')));
  }
  const std::regex headings(R"(Record +Key +Account +.*Balance +Age)");
  const std::regex row(R"(^ *([0-9]+) +(\S+))");
  std::map<std::size_t, int> printed;
  for (std::size_t p = 1; p < pages.size(); ++p) {
    std::istringstream lines(pages[p]);
    bool headed = false;
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, headings)) {
        headed = true;
      } else if (std::regex_search(line, match, row)) {
        const std::size_t record = std::stoul(match[1]);
        if (keys.contains(record) && keys[record] == match[2]) {
          EXPECT_TRUE(headed) << "page " << p + 1 << ": record " << record << " above the headings";
          ++printed[record];
        }
      }
    }
  }
  EXPECT_EQ(printed.size(), expected.accounts.size()) << "account rows printed";
  for (const auto& [record, times] : printed) EXPECT_EQ(times, 1) << "record " << record;
}

struct Width {
  const char* name;
  int width;  // CSS pixels: in print, A4 less 10 mm margins
  int height;
  bool print;
  // Whether the ledger of 32 765 accounts is read too: some 10 seconds a width,
  // so on one screen and one paper width.
  bool ledger;
};

void PrintTo(const Width& width, std::ostream* out) { *out << width.name; }

class ReportLayoutTest : public ReportPageTest, public ::testing::WithParamInterface<Width> {};

// The largest figures a period total holds: three amounts of 33,333,333.33 in
// every period of 400 accounts with long names, one in four of them owed and
// the others credits, so that the summary's sums and the chart's amounts are
// as long as the table's.
AccountSet largestFigures() {
  constexpr int kAccounts = 400;
  AccountSetBuilder books({.keyHeaderText = " 1",
                           .indexRecordCount = kAccounts + 1,
                           .bucketCountText = std::to_string(kAccounts + 2),
                           .periodText = " 2",
                           .flagText = "U"});
  books.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  for (int i = 0; i < kAccounts; ++i) {
    books.addAccount(static_cast<std::int16_t>(i + 3));
    const char* a = i % 4 == 0 ? "33333333.33" : "-33333333.33";
    books.addBucketTexts({a, a, a, a, a, a, a, a, a, a, a, a});
  }
  AccountSet set = books.set();
  for (AccountRecord& account : set.key.records) {
    account.keyText = FieldBytes<12>::leftJustified("KEY-12345678");
    account.accountText = FieldBytes<32>::leftJustified("Wholesale Provisions and Hardware");
  }
  return set;
}

#ifdef MAKE_ACCOUNT_SET_BINARY
// The largest ledger the run takes: 32 765 accounts as the benchmarks' generator
// makes them, in `directory` as ACME.
AccountSet wholeLedger(const std::filesystem::path& directory) {
  const ProcessResult made = runProcess(MAKE_ACCOUNT_SET_BINARY, {directory.string(), "32765", "2"},
                                        directory.parent_path());
  EXPECT_EQ(made.status, 0) << made.errors;
  return readAccountSetIn(directory, "ACME");
}
#endif

TEST_P(ReportLayoutTest, ReadableAtThisWidth) {
  const Width& width = GetParam();
  TempDir dir;
  struct Book {
    const char* name;
    std::filesystem::path directory;
    std::string base;
    AccountSet set;
    int current;
    // Whether the accessibility tree is read (that of a ledger of 32 765
    // accounts takes some 7 seconds to build), and whether the page is printed
    // to PDF (a ledger's takes minutes and 100 MB).
    bool headedCellsRead;
    bool printed;
  };
  std::vector<Book> books;
  books.push_back({"ACME", dir.path(), "ACME", makeSample(dir.path()), 2, true, true});
  books.push_back({"LARGEST", dir.path(), "LARGEST", largestFigures(), 2, true, true});
  writeSetFiles(dir.path(), "LARGEST", books.back().set);
#ifdef MAKE_ACCOUNT_SET_BINARY  // built with the benchmarks
  const std::filesystem::path ledger = dir.path() / "ledger";
  if (width.ledger)
    books.push_back({"LEDGER", ledger, "ACME", wholeLedger(ledger), 2, false, false});
#endif
  for (const Book& book : books) {
    SCOPED_TRACE(book.name);
    const Page page = writeReport(book.directory, book.base);
    const ExpectedAging expected = expectedAging(book.set, book.current);
    BrowserPage tab(*browser_, width.width, width.height, kLedgerLimit);
    // In print from the start: a ledger's page is laid out once.
    if (width.print) (void)tab.call("Emulation.setEmulatedMedia", {{"media", "print"}});
    (void)tab.open(page.url);
    const Json shown = tab.evaluate(kReadLayout);
    EXPECT_LE(shown["pageWidth"], shown["windowWidth"]) << "the page scrolls sideways";
    EXPECT_EQ(shown["tables"], 1);
    EXPECT_EQ(shown["rows"], expected.accounts.size());
    EXPECT_GE(shown["narrowest"].get<double>() + 0.5, shown["sixteen"].get<double>())
        << "the account column is narrower than 16 characters";
    EXPECT_LE(shown["tallest"].get<double>(), 2 * shown["lineHeight"].get<double>() + 10)
        << "an account row is taller than two lines";
    EXPECT_GE(shown["lowest"].get<double>(), 4.5) << shown["lowestText"];
    EXPECT_GT(shown["chartTexts"], 0);
    EXPECT_EQ(shown["overlaps"], Json::array()) << "the chart's labels overlap";
    EXPECT_EQ(shown["outside"], Json::array()) << "chart labels outside the picture or the plot";
    // On paper nothing scrolls.
    if (width.width >= 1024 || width.print) {
      EXPECT_FALSE(shown["summaryScrolls"]) << "the summary scrolls";
      EXPECT_LE(shown["totalRight"], shown["windowWidth"]) << "Total is out of view";
    }
    if (!width.print && shown["boxScrolls"].get<bool>()) {
      EXPECT_NEAR(shown["stuck"].get<double>(), 0, 1) << "the first column scrolls away";
    }
    // Each account's mark is its age, against exact arithmetic.
    std::map<std::size_t, int> ages;
    for (const ExpectedAccount& account : expected.accounts) ages[account.record] = account.age;
    for (const Json& row : shown["marks"]) {
      const std::size_t record = std::stoul(row[0].get<std::string>());
      ASSERT_TRUE(ages.contains(record)) << record;
      const int age = ages[record];
      EXPECT_EQ(row[1], age == 0 ? "" : "a" + std::to_string(age)) << record;
      EXPECT_EQ(row[2], age == 0 ? "" : std::to_string(age) + " back") << record;
    }
    if (book.headedCellsRead) expectHeadedCells(tab, expected.accounts.size());
    if (width.print) {
      EXPECT_EQ(shown["headingsRepeat"], "table-header-group");
      if (book.printed) {
        // Kept beside the README's picture, to be looked at.
        const std::filesystem::path pdf =
            kOutput / (std::string(width.name) + "-" + book.name + ".pdf");
        expectPrinted(printedPages(tab, pdf, width.width > width.height), book.set, expected);
      }
    }
    EXPECT_EQ(tab.errors(), std::vector<std::string>{});
  }
}

// A4 less 10 mm margins: 190 mm by 277 mm, 718 by 1047 CSS pixels.
INSTANTIATE_TEST_SUITE_P(Widths, ReportLayoutTest,
                         ::testing::Values(Width{"Phone390", 390, 844, false, false},
                                           Width{"Tablet768", 768, 1024, false, false},
                                           Width{"Laptop1024", 1024, 768, false, false},
                                           Width{"Desktop1280", 1280, 900, false, true},
                                           Width{"PrintA4Portrait", 718, 1047, true, true},
                                           Width{"PrintA4Landscape", 1047, 718, true, false}),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
