// A set as CSV rows for a spreadsheet.
#include <span>
#include <string_view>

#include "description/description.h"
#include "fields.h"
#include "number_forms.h"

namespace closeout::acctset {

// A cell without a comma, quote or line break is returned unchanged.
std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvTextCell(const std::string& text) {
  // Spreadsheets may run a cell that starts with one of these characters as a formula; the
  // apostrophe makes it plain text. The text -5 becomes '-5.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    return csvCell("'" + text);
  }
  return csvCell(text);
}

void exportCsv(const AccountSet& set, TextSink& sink) {
  TextPieces out(sink);
  // The bucket record number and the amount slots go by shorter heads here.
  std::string row = "record";
  for (KeyField field : {KeyField::KeyText, KeyField::AccountText, KeyField::LastByte}) {
    row += "," + std::string(keyField(field).name);
  }
  row += ",bucket record," + std::string(keyField(KeyField::PeriodTotal).name);
  for (int slot = 1; slot <= kAgeFields; ++slot) row += ",amount " + std::to_string(slot);
  out << row << "\r\n";
  for (std::size_t i = 0; i < set.key.records.size(); ++i) {
    const AccountRecord& account = set.key.records[i];
    row = std::to_string(KeyFileContents::recordNumber(i));
    row += "," + csvTextCell(descriptionText(account.keyText.bytes));
    row += "," + csvTextCell(descriptionText(account.accountText.bytes));
    row += "," + csvTextCell(descriptionText(std::span(&account.lastByte, 1)));
    row += "," + std::to_string(account.bucketRecordNumber);
    // Numbers skip the apostrophe, so a negative total remains a number in the spreadsheet.
    row += "," + csvCell(losslessText(account.periodTotal));
    // The amounts as the run reads them; none where the AGE file holds no byte
    // of the record.
    const bool held = bucketRecordBytesHeld(set.age, account.bucketRecordNumber) != 0;
    // Read even when no byte is held, but the amounts are then not used: the cells stay empty
    // instead of showing figures the file does not have.
    const BucketRecord bucket = bucketRecordAsRead(set.age, account.bucketRecordNumber);
    for (int slot = 1; slot <= kAgeFields; ++slot) {
      row += ",";
      if (held) row += csvCell(losslessText(bucket.amount(slot)));
    }
    // Rows are passed on one by one, so the whole table is never built up here.
    out << row << "\r\n";
  }
  out.flush();
}

std::string exportCsv(const AccountSet& set) {
  KeptText text;
  exportCsv(set, text);
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(text.kept);
}

}  // namespace closeout::acctset
