#include <nlohmann/json.hpp>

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
  return json;
}

}  // namespace

std::string reportJson(const AgingReport& report) {
  Json json;
  json["set"] = report.set;
  json["current_period"] = report.currentPeriod ? Json(*report.currentPeriod) : Json(nullptr);
  if (!report.currentPeriod) json["cannot_age"] = report.cannotAge;
  json["close_out_due"] = report.closeOutDue;
  Json periods = Json::array();
  for (const ReportPeriod& period : report.periods) {
    Json row;
    row["period"] = period.period;
    row["age"] = period.age ? Json(*period.age) : Json(nullptr);
    Json groups = Json::array();
    for (const ExactSum& group : period.groups) groups.push_back(group.exactText());
    row["groups"] = std::move(groups);
    row["total"] = period.total.exactText();
    periods.push_back(std::move(row));
  }
  json["periods"] = std::move(periods);
  Json accounts = Json::array();
  for (const ReportAccount& account : report.accounts) {
    Json row = accountJson(account);
    Json totals = Json::array();
    for (const MbfDouble& total : account.periods) totals.push_back(exactDecimal(total));
    row["periods"] = std::move(totals);
    row["balance"] = account.balance.exactText();
    row["older_periods_hold_amounts"] = account.holdsOlder;
    accounts.push_back(std::move(row));
  }
  json["accounts"] = std::move(accounts);
  Json apart = Json::array();
  for (const ApartAccount& account : report.apart) apart.push_back(accountJson(account));
  json["accounts_taking_no_part"] = std::move(apart);
  Json groups = Json::array();
  for (const ExactSum& group : report.allGroups) groups.push_back(group.exactText());
  Json totals;
  totals["groups"] = std::move(groups);
  totals["balance"] = report.balance.exactText();
  json["totals"] = std::move(totals);
  Json findings = Json::array();
  for (const Finding& finding : report.findings) findings.push_back(findingJson(finding));
  json["findings"] = std::move(findings);
  return json.dump(2) + "\n";
}

}  // namespace closeout::acctset
