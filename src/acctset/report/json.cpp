#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "fields.h"
#include "numbers/lossless_text.h"
#include "report/forms.h"
namespace closeout::acctset {
namespace {

using Json = nlohmann::ordered_json;

// Texts as a description holds them: plain ASCII, or the hex form of the bytes.
std::string jsonText(const std::string& bytes) {
  return descriptionText(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Which account: its record, texts and bucket record.
template <class Account>
Json accountJson(const Account& account) {
  Json json;
  json["record"] = account.record;
  json["key"] = jsonText(account.keyBytes);
  json["name"] = jsonText(account.accountBytes);
  json["bucket_record"] = account.bucketRecord;
  return json;
}

Json findingJson(const Finding& finding) {
  Json json;
  json["severity"] = finding.severity == Severity::Error ? "error" : "warning";
  json["file"] = finding.file;
  json["record"] = finding.record;
  json["field"] = finding.field;
  json["message"] = finding.message;
  json["kind"] = finding.kind;
  return json;
}

// An exact decimal text and, beside it under the key with "_rounded" appended,
// its two-decimal text as the report shows it.
void putFigure(Json& json, const std::string& key, const ExactSum& figure) {
  json[key] = figure.exactText();
  json[key + "_rounded"] = figure.fixedText(kShownDecimals);
}
void putFigures(Json& json, const std::string& key, const auto& figures) {
  Json exact = Json::array();
  Json rounded = Json::array();
  for (const auto& figure : figures) {
    ExactSum sum;
    if constexpr (std::is_same_v<std::decay_t<decltype(figure)>, MbfDouble>) {
      if (!sum.add(figure)) throw std::logic_error("a period total beyond an exact sum");
    } else {
      sum = figure;
    }
    exact.push_back(sum.exactText());
    rounded.push_back(sum.fixedText(kShownDecimals));
  }
  json[key] = std::move(exact);
  json[key + "_rounded"] = std::move(rounded);
}

}  // namespace

std::string reportJson(const AgingReport& report, const ReportListing& listing) {
  Json json;
  json["set"] = report.set;
  json["made_at"] = reportTimeText(report.madeAt);
  json["books_changed_at"] =
      report.booksChangedAt ? Json(reportTimeText(*report.booksChangedAt)) : Json(nullptr);
  json["sorted_by"] = accountOrderName(listing.order);
  json["current_period"] = report.currentPeriod ? Json(*report.currentPeriod) : Json(nullptr);
  if (!report.currentPeriod) json["cannot_age"] = report.cannotAge;
  json["close_out_due"] = report.closeOutDue;
  Json periods = Json::array();
  for (const ReportPeriod& period : report.periods) {
    Json row;
    row["period"] = period.period;
    row["age"] = period.age ? Json(*period.age) : Json(nullptr);
    putFigures(row, "groups", period.groups);
    putFigure(row, "total", period.total);
    row["totals_beyond_range_counted_as_zero"] = period.beyondRange;
    row["totals_near_zero_counted_as_zero"] = period.nearZero;
    periods.push_back(std::move(row));
  }
  json["periods"] = std::move(periods);
  Json ages = Json::array();
  for (std::size_t age = 0; age < report.ages.size(); ++age) {
    Json row;
    row["age"] = age;
    row["accounts"] = report.ages[age].accounts;
    putFigure(row, "balance", report.ages[age].balance);
    ages.push_back(std::move(row));
  }
  json["ages"] = std::move(ages);
  Json accounts = Json::array();
  for (const ReportAccount* account :
       sortedAccounts(report, listing.order, listing.top.value_or(0))) {
    Json row = accountJson(*account);
    putFigures(row, "periods", account->periods);
    putFigure(row, "balance", account->balance);
    row["age"] = account->age;
    row["older_periods_hold_amounts"] = account->holdsOlder;
    accounts.push_back(std::move(row));
  }
  json["accounts"] = std::move(accounts);
  Json apart = Json::array();
  for (const ApartAccount& account : report.apart) apart.push_back(accountJson(account));
  json["accounts_taking_no_part"] = std::move(apart);
  Json totals;
  putFigures(totals, "groups", report.allGroups);
  putFigure(totals, "balance", report.balance);
  json["totals"] = std::move(totals);
  Json findings = Json::array();
  for (const Finding& finding : report.findings) findings.push_back(findingJson(finding));
  json["findings"] = std::move(findings);
  json["errors"] = countOf(report.findings, Severity::Error);
  json["warnings"] = countOf(report.findings, Severity::Warning);
  return json.dump(2) + "\n";
}

}  // namespace closeout::acctset
