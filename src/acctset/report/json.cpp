/*
 * Writes an aging report as one JSON object into a TextSink. The members go out through
 * JsonObjectWriter in the order of the calls in writeReportJson, so that order is the order in the
 * document, and finish has to come last because it writes the closing brace. The lists are written
 * by handing on one small Json row at a time, built by the helpers above. reportJson runs the same
 * path into a KeptText to give the whole document as a string.
 */
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "fields.h"
#include "numbers/lossless_text.h"
#include "report/forms.h"
#include "report/json_writer.h"

namespace closeout::acctset {
namespace {

// Every object is made an object before its first member: a member added to a
// null value makes it an object that holds nothing yet, and where memory then
// runs out the value is left unfit even to be destroyed.
// Texts as a description holds them: plain ASCII, or the hex form of the bytes.
std::string jsonText(const std::string& bytes) {
  return descriptionText(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Which account: its record, texts and bucket record.
template <class Account>
Json accountJson(const Account& account) {
  Json json = Json::object();
  json["record"] = account.record;
  json["key"] = jsonText(account.keyBytes);
  json["name"] = jsonText(account.accountBytes);
  json["bucket_record"] = account.bucketRecord;
  return json;
}

Json findingJson(const Finding& finding) {
  Json json = Json::object();
  // Any severity other than Error comes out as "warning".
  json["severity"] = finding.severity == Severity::Error ? "error" : "warning";
  json["file"] = finding.file;
  json["record"] = finding.record;
  json["field"] = finding.field;
  json["message"] = finding.message;
  json["kind"] = finding.kind;
  return json;
}

// Writes two parallel arrays: the exact text at index i under `key` and the rounded text at index
// i under the "_rounded" key belong to the same figure, so both must be filled in the same pass.
void putFigures(Json& json, const std::string& key, const auto& figures) {
  Json exact = Json::array();
  Json rounded = Json::array();
  for (const auto& figure : figures) {
    ExactSum sum;
    // Figures come either as MbfDouble or as a finished ExactSum. The choice is made at compile
    // time, because only an MbfDouble has to be added to an empty sum to get its exact text.
    if constexpr (std::is_same_v<std::decay_t<decltype(figure)>, MbfDouble>) {
      // A figure that the sum does not take ends the whole report with an exception, so no wrong
      // amount is written in its place.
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

void writeReportJson(const AgingReport& report, const ReportListing& listing, TextSink& sink) {
  // Checked before the first write, so a report made without its full list throws while the sink
  // has still been given nothing.
  if (report.everyFinding.size() != report.findings.size()) {
    throw std::logic_error("a report in JSON lists every finding: made without them");
  }
  JsonObjectWriter json(sink);
  json.member("set", report.set);
  json.member("made_at", reportTimeText(report.madeAt));
  json.member("books_changed_at",
              report.booksChangedAt ? Json(reportTimeText(*report.booksChangedAt)) : Json(nullptr));
  json.member("sorted_by", accountOrderName(listing.order));
  json.member("current_period", report.currentPeriod ? Json(*report.currentPeriod) : Json(nullptr));
  // The member "cannot_age" is there only when "current_period" is null, so a reader has to expect
  // it to be absent.
  if (!report.currentPeriod) json.member("cannot_age", report.cannotAge);
  json.member("close_out_due", report.closeOutDue);
  json.arrayMember("periods", [&](const auto& add) {
    for (const ReportPeriod& period : report.periods) {
      Json row = Json::object();
      row["period"] = period.period;
      row["age"] = period.age ? Json(*period.age) : Json(nullptr);
      putFigures(row, "groups", period.groups);
      putFigure(row, "total", period.total);
      row["totals_beyond_range_counted_as_zero"] = period.beyondRange;
      row["totals_near_zero_counted_as_zero"] = period.nearZero;
      add(row);
    }
  });
  json.arrayMember("ages", [&](const auto& add) {
    // The index into the ages is itself the age written in the row, so the first element is age 0.
    for (std::size_t age = 0; age < report.ages.size(); ++age) {
      Json row = Json::object();
      row["age"] = age;
      row["accounts"] = report.ages[age].accounts;
      putFigure(row, "balance", report.ages[age].balance);
      add(row);
    }
  });
  // Without a limit in the listing the limit passed on is 0, where the text report falls back to
  // kTextTop instead.
  json.arrayMember("accounts", [&](const auto& add) {
    for (const ReportAccount* account :
         sortedAccounts(report, listing.order, listing.top.value_or(0))) {
      Json row = accountJson(*account);
      putFigures(row, "periods", account->periods);
      putFigure(row, "balance", account->balance);
      row["age"] = account->age;
      row["older_periods_hold_amounts"] = account->holdsOlder;
      add(row);
    }
  });
  json.arrayMember("accounts_taking_no_part", [&](const auto& add) {
    for (const ApartAccount& account : report.apart) add(accountJson(account));
  });
  Json totals = Json::object();
  putFigures(totals, "groups", report.allGroups);
  putFigure(totals, "balance", report.balance);
  json.member("totals", totals);
  json.arrayMember("findings", [&](const auto& add) {
    for (const Finding& finding : report.everyFinding) add(findingJson(finding));
  });
  // Counted from `findings`, while the array above is written from `everyFinding`; the check at
  // the start has made sure that both hold the same number.
  json.member("errors", countOf(report.findings, Severity::Error));
  json.member("warnings", countOf(report.findings, Severity::Warning));
  json.finish();
}

std::string reportJson(const AgingReport& report, const ReportListing& listing) {
  KeptText text;
  writeReportJson(report, listing, text);
  // `kept` is a member of a local, which a plain return would copy, so the move is written out.
  return std::move(text.kept);
}

}  // namespace closeout::acctset
