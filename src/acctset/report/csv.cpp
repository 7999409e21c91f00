/*
 * Writes the aging report as CSV and directs a report to the writer of the form asked for. Each
 * form goes through writeReportIn into a TextSink; reportIn and reportCsv run the same writers
 * over a KeptText to return a string. The form comes from a name or from a path's extension, and
 * an unknown one gives nullopt, leaving the choice to the caller.
 */
#include <stdexcept>

#include "description/description.h"
#include "fields.h"
#include "host/host_path.h"
#include "report/forms.h"

namespace closeout::acctset {
namespace {

// A text as a description holds it: plain ASCII, or the hex form of its bytes.
std::string textOf(const std::string& bytes) {
  return descriptionText(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

void writeReportCsv(const AgingReport& report, const ReportListing& listing, TextSink& sink) {
  sink.write(kCsvHeader);
  sink.write("\r\n");
  std::string row;
  // No limit is passed as 0, which sortedAccounts takes as every account.
  for (const ReportAccount* account :
       sortedAccounts(report, listing.order, listing.top.value_or(0))) {
    row = std::to_string(account->record);
    row += "," + csvTextCell(textOf(account->keyBytes));
    row += "," + csvTextCell(textOf(account->accountBytes));
    row += "," + std::to_string(account->bucketRecord);
    // The columns follow the order of report.periods: from the current period back, or by period
    // number when the current one is unusable.
    for (const MbfDouble& total : account->periods) {
      // A sum of one term, so that a period total is written by the same exactText as the balance.
      ExactSum sum;
      if (!sum.add(total)) throw std::logic_error("a period total beyond an exact sum");
      row += "," + sum.exactText();
    }
    row += "," + account->balance.exactText();
    row += "," + std::to_string(account->age);
    row += "\r\n";
    sink.write(row);
  }
}

std::string reportCsv(const AgingReport& report, const ReportListing& listing) {
  KeptText text;
  writeReportCsv(report, listing, text);
  return std::move(text.kept);
}

// Names match exactly, in lower case: "CSV" gives nullopt.
std::optional<ReportForm> reportFormNamed(std::string_view name) {
  if (name == "text" || name == "txt") return ReportForm::Text;
  if (name == "json") return ReportForm::Json;
  if (name == "csv") return ReportForm::Csv;
  if (name == "html") return ReportForm::Html;
  return std::nullopt;
}

std::optional<ReportForm> reportFormOfPath(std::string_view path) {
  const std::string_view name = nameOf(path);
  // Searched in the file name alone, so "out.d/report" has no extension and gives nullopt, while
  // "out.d/report.csv" gives Csv. A name ending in a dot gives an empty extension, which matches
  // no form.
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return reportFormNamed(name.substr(dot + 1));
}

void writeReportIn(ReportForm form, const AgingReport& report, const ReportListing& listing,
                   TextSink& sink) {
  switch (form) {
    case ReportForm::Json:
      writeReportJson(report, listing, sink);
      return;
    case ReportForm::Html:
      writeReportHtml(report, listing, sink);
      return;
    case ReportForm::Csv:
      writeReportCsv(report, listing, sink);
      return;
    case ReportForm::Text:
      // The text form is built whole as a string before it reaches the sink, unlike the CSV form,
      // which goes out row by row.
      sink.write(reportText(report, listing));
      return;
  }
}

std::string reportIn(ReportForm form, const AgingReport& report, const ReportListing& listing) {
  KeptText text;
  writeReportIn(form, report, listing, text);
  return std::move(text.kept);
}

}  // namespace closeout::acctset
