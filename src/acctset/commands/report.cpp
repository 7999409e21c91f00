// report: the aging report as text, JSON, CSV or one HTML page, on standard
// output or in a file.
#include <algorithm>
#include <cstddef>
#include <string>

#include "commands/command.h"
#include "commands/command_line.h"
#include "host/clock.h"
#include "output_file.h"
#include "report/forms.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// Works out the figures once and hands them to one writer. The form is chosen before the books are
// loaded, since it decides how many findings agingReport keeps.
class ReportCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    auto* html = command
                     .add_option("--html", html_,
                                 "write one self-contained HTML page (a chart, every account in a "
                                 "sortable table) to FILE instead, replacing it whole")
                     ->option_text("FILE");
    auto* json = command.add_flag("--json", json_,
                                  "the figures as JSON, every amount exact and rounded beside it");
    auto* csv = command.add_flag("--csv", csv_, "one row per account as CSV, for a spreadsheet");
    auto* file = command
                     .add_option("-o,--output", output_,
                                 "write the report to FILE instead, replacing it whole; its form "
                                 "from the extension (.txt, .json, .csv, .html) unless -O names it")
                     ->option_text("FILE");
    auto* form = command
                     .add_option("-O,--output-format", form_,
                                 "the form of the report: text, json, csv or html")
                     ->option_text("FORM")
                     ->check(CLI::IsMember({"text", "txt", "json", "csv", "html"}));
    // CLI11 applies an exclusion in both directions, so each pair is named once. --json and --csv
    // may still be given with -o or -O; reportForm() then decides which one counts.
    html->excludes(json)->excludes(csv)->excludes(file)->excludes(form);
    json->excludes(csv);
    command
        .add_option("--top", top_,
                    "how many accounts to list (the text's default 20, the other forms' all; "
                    "0: all)")
        ->option_text("N")
        ->transform(wholeNumber(0, std::nullopt));
    // The allowed names come from the same array that run() searches, so a new order added there
    // is accepted here too.
    command
        .add_option("--sort", sort_,
                    "the order of the accounts: balance (the largest first, the default), age "
                    "(the oldest first, then balance), record, key or name")
        ->option_text("ORDER")
        ->check(CLI::IsMember(
            std::vector<std::string>(kAccountOrderNames.begin(), kAccountOrderNames.end())));
    command.add_flag("--wide", wide_, "keep the key and account texts whole past 80 columns");
  }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    // An output file never takes the place of the books: refused before
    // anything is read or written.
    for (const std::string* file : {&html_, &output_}) {
      // An empty path means the option was not given.
      if (!file->empty()) checkNotTheBooks(session.files(), *file, name);
    }
    // Chosen before settle and loadSet, so an output name with an unknown extension is refused
    // before the books are touched.
    const ReportForm form = reportForm();
    session.settle(name);
    const std::unique_ptr<Clock> clock = makeMonotonicClock();
    // Only JSON lists every finding; the other forms sum them up.
    AgingReport figures =
        agingReport(loadSet(session.files(), name), name,
                    form == ReportForm::Json ? FindingsKept::Every : FindingsKept::Summary);
    figures.madeAt = clock->secondsSinceEpoch();
    figures.booksChangedAt = booksChangedAt(session.files(), name);
    ReportListing listing;
    // Left empty when --top is not given, so that a writer can tell its own default from an
    // explicit 0, which lists all accounts.
    listing.top = top_;
    listing.wide = wide_;
    // The parser lets through only names in kAccountOrderNames, so the search finds a match. The
    // default in sort_ is not checked by the parser and must be in the array as well.
    const auto order = std::find(kAccountOrderNames.begin(), kAccountOrderNames.end(), sort_);
    // The position in the array becomes the enumerator: a name found at index 2 gives the
    // AccountOrder whose value is 2. The names must therefore stay in the order of the enum.
    listing.order = static_cast<AccountOrder>(order - kAccountOrderNames.begin());

    // Only --html comes this way; an HTML report asked for with -o page.html or -O html goes
    // through writeReportIn below.
    if (!html_.empty()) {
      replaceFile(session.files(), html_,
                  [&](TextSink& out) { writeReportHtml(figures, listing, out); });
      return kStatusOk;
    }
    if (!output_.empty()) {
      replaceFile(session.files(), output_,
                  [&](TextSink& out) { writeReportIn(form, figures, listing, out); });
    } else {
      // print may run this producer a second time when no pager can be had, so it must write the
      // same text on each run.
      session.print([&](TextSink& out) { writeReportIn(form, figures, listing, out); },
                    form == ReportForm::Text ? Paging::OnTerminal : Paging::Never);
    }
    return kStatusOk;
  }

 private:
  // The form the options name: --html, -O, the output file's extension, --json,
  // --csv, text.
  ReportForm reportForm() const {
    // The first option that settles the form wins: -O csv -o out.txt writes CSV into out.txt, and
    // -o out.json --csv writes JSON.
    if (!html_.empty()) return ReportForm::Html;
    // Dereferenced without a check, so each name the -O option accepts must be one reportFormNamed
    // knows.
    if (!form_.empty()) return *reportFormNamed(form_);
    if (!output_.empty()) {
      const std::optional<ReportForm> named = reportFormOfPath(output_);
      if (!named) {
        throw InputError(output_ +
                         ": the form of the report is not known from its name (.txt, .json, "
                         ".csv, .html); name it with -O");
      }
      return *named;
    }
    // The parser refuses --json together with --csv, so the order of these two tests does not
    // matter.
    return json_ ? ReportForm::Json : csv_ ? ReportForm::Csv : ReportForm::Text;
  }

  std::string html_;
  std::string output_;
  std::string form_;
  std::string sort_ = "balance";
  bool json_ = false;
  bool csv_ = false;
  bool wide_ = false;
  std::optional<std::size_t> top_;
};

}  // namespace

CommandEntry reportCommand() {
  return {"report", "the aging report of a set: text, JSON, CSV or an HTML page",
          "The aging report: how much the accounts hold in the current period and in each "
          "period before it, per amount group and in all, how long each account has owed, and "
          "the accounts listed by balance, age, record, key or name; paged on a terminal like "
          "show",
          Paging::OnTerminal, &newCommand<ReportCommand>};
}

}  // namespace closeout::acctset
