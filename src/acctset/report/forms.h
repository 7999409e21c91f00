// The aging report of an account set (report/figures.h) in its three forms: text
// for a terminal, a self-contained HTML page, and JSON for other programs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "report/figures.h"
#include "text_sink.h"

namespace closeout::acctset {

// How the accounts are listed: in what order, how many (all when none is given;
// the text lists 20 then), and whether texts are kept whole where a line would
// pass 80 columns.
struct ReportListing {
  AccountOrder order = AccountOrder::Balance;
  std::optional<std::size_t> top;  // 0: all
  bool wide = false;
};
inline constexpr std::size_t kTextTop = 20;

// The headline, the aging summary with a bar per period and the accounts by age,
// the listed accounts, the accounts that take no part and check's findings by
// kind; lines within 80 columns unless `wide`.
std::string reportText(const AgingReport& report, const ReportListing& listing);

// One HTML5 page with its styles and script inline and nothing from elsewhere:
// the headline, the summary as a table and a chart, every account in a sortable
// table, the accounts that take no part and check's findings.
std::string reportHtml(const AgingReport& report, const ReportListing& listing);
// The page handed on a table of accounts at a time.
void writeReportHtml(const AgingReport& report, const ReportListing& listing, TextSink& sink);

// The figures, every amount as its exact decimal text and its two-decimal text
// beside it; every account unless `top` is given, in the listing's order; every
// finding, of a report that keeps them (FindingsKept::Every).
std::string reportJson(const AgingReport& report, const ReportListing& listing);
// The same document handed on an account at a time, byte for byte as reportJson.
void writeReportJson(const AgingReport& report, const ReportListing& listing, TextSink& sink);

// One row per account in the listing's order, under the header line kCsvHeader:
// the four period totals current first, the balance and the age, exact decimal
// texts without separators; texts guarded against a spreadsheet's formulas.
inline constexpr std::string_view kCsvHeader =
    "record,key,name,bucket_record,current,back_1,back_2,back_3,balance,age";
std::string reportCsv(const AgingReport& report, const ReportListing& listing);
// The same rows handed on a row at a time.
void writeReportCsv(const AgingReport& report, const ReportListing& listing, TextSink& sink);

// The forms a report is written in, and the form of a file name's extension.
enum class ReportForm { Text, Json, Csv, Html };
std::optional<ReportForm> reportFormNamed(std::string_view name);
std::optional<ReportForm> reportFormOfPath(std::string_view path);
std::string reportIn(ReportForm form, const AgingReport& report, const ReportListing& listing);
// The report in that form handed on as it is made (JSON, CSV and HTML piece by
// piece, the text whole).
void writeReportIn(ReportForm form, const AgingReport& report, const ReportListing& listing,
                   TextSink& sink);

}  // namespace closeout::acctset
