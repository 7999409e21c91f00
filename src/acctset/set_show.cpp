/*
 * Builds the readable listing of a loaded set as one string, without touching the host or the set.
 * The two headers come first, then each account record with the amounts its bucket record number
 * leads to in the AGE file, then notes on trailing bytes. The number style is passed down to
 * numberShown and textShown, so one choice governs the amounts and the record texts alike.
 */
#include "set_show.h"

#include <algorithm>

#include "books/close_out_rules.h"
#include "number_forms.h"

namespace closeout::acctset {
namespace {

std::string numberShown(const MbfDouble& value, NumberStyle style) {
  switch (style) {
    case NumberStyle::Exact:
      return exactDecimal(value);
    case NumberStyle::Raw:
      // hexText puts kHexPrefix in front; it is dropped so that columns hold bare digits.
      return hexText(value.bytes).substr(kHexPrefix.size());
    case NumberStyle::Suite:
      break;
  }
  return suiteText(value);
}

// Exact and suite styles differ for numbers alone; text is quoted in both.
std::string textShown(std::span<const std::uint8_t> bytes, NumberStyle style) {
  if (style == NumberStyle::Raw) return hexText(bytes).substr(kHexPrefix.size());
  return quotedText(bytes);
}

// Shows the stored text beside the number it reads as, because the two can differ. On overflow
// there is no usable number, so the note takes its place.
std::string headerValue(std::string_view text, NumberResult<std::int16_t> value) {
  std::string shown = quotedText(text);
  if (value.overflow) return shown + " (overflows: error 6 at step 80)";
  return shown + " (reads " + std::to_string(value.value) + ")";
}

// True for no bytes at all, so a file that ends on a whole record gets no note about its tail.
bool allZero(const ByteString& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A field's name before its value.
std::string label(std::string_view fieldName) { return std::string(fieldName) + " "; }
std::string label(KeyField field) { return label(keyField(field).name); }

// Pads but does not cut: "12.5" at width 12 gets eight spaces, and a text wider than the column is
// kept whole.
std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string showText(const AccountSet& set, const SetName& name, NumberStyle style) {
  std::string out;
  const KeyHeader& key = set.key.header;
  const AgeHeader& age = set.age.header;
  const NumberResult<std::int16_t> period = age.currentPeriod();
  const NumberResult<std::int16_t> buckets = age.bucketRecordCount();
  const std::uint8_t flag = age.closeOutFlag();

  out += name.paths.key + " (" + std::to_string(set.key.length.value_or(0)) + " bytes), " +
         name.paths.age + " (" + std::to_string(set.age.length.value_or(0)) + " bytes)\n";
  out += "KEY header: " + label(name::kIndexRecordCount) + std::to_string(key.indexRecordCount) +
         ", " + label(name::kHeaderNumber) +
         headerValue(key.numberText.text(), key.headerNumber()) + "\n";
  out += "AGE header: " + label(name::kBucketRecordCount) +
         headerValue(age.bucketRecordCountText.text(), buckets) + ", " +
         label(name::kCurrentPeriod) + headerValue(age.currentPeriodText.text(), period) + ", " +
         label(name::kCloseOutFlag) + quotedText(age.closeOutFlagField.bytes) +
         (flag == kCloseOutDue ? " (a close-out is due)" : " (no close-out due)") + "\n";
  if (style == NumberStyle::Raw) {
    // The index record count is held as a number, not as text bytes, so its bytes are taken from
    // its entry in fieldsOf.
    out +=
        "KEY header bytes: " + textShown(key.numberText.bytes, style) + " | " +
        fieldText(fieldsOf(key)[static_cast<std::size_t>(KeyHeaderField::IndexRecordCount)], style)
            .substr(kHexPrefix.size()) +
        " | " + textShown(key.otherBytes.bytes, style) + "\n";
    out += "AGE header bytes:";
    for (const Field& field : fieldsOf(age)) out += " " + textShown(field.bytes, style);
    out += "\n";
  }

  // One width for every amount column of the set, so that all tables align.
  std::size_t width = 12;
  // The amounts are measured in the chosen style, with two characters to spare. A longest amount
  // of 15 characters makes every column 17 wide; if none is longer than 10, the 12 stands.
  for (const BucketRecord& bucket : set.age.records) {
    for (const MbfDouble& amount : bucket.amounts) {
      width = std::max(width, numberShown(amount, style).size() + 2);
    }
  }
  // Columns are numbered from 1, so the 0 used for an overflow marks none of them.
  const int current = period.overflow ? 0 : period.value;

  for (std::size_t i = 0; i < set.key.records.size(); ++i) {
    const AccountRecord& account = set.key.records[i];
    const std::int64_t record = KeyFileContents::recordNumber(i);
    // Zero records past the count are the zero fill of the file's last block.
    if (record > key.indexRecordCount && account == AccountRecord{}) continue;
    out += "\nrecord " + std::to_string(record) + "  " + label(KeyField::KeyText) +
           textShown(account.keyText.bytes, style) + "  " + label(KeyField::AccountText) +
           textShown(account.accountText.bytes, style) + "  " + label(KeyField::LastByte) +
           textShown(std::span(&account.lastByte, 1), style) + "\n";
    // A record past the count that is not all zero is still listed, with this note, so that its
    // data does not go unseen.
    if (record > key.indexRecordCount) {
      out += "  (past the index record count: the close-out does not visit this record)\n";
    }
    out += "  bucket record " + std::to_string(account.bucketRecordNumber) + "  " +
           label(KeyField::PeriodTotal) + numberShown(account.periodTotal, style) + "\n";
    const std::int64_t bucket = account.bucketRecordNumber;
    if (!account.takesPart()) {
      out += "  (bucket record below 3: the account takes no part in the roll-up)\n";
      continue;
    }
    // Null when the AGE file has no such record, so the table is skipped and the listing goes on
    // with the next account.
    const BucketRecord* amounts = set.age.record(bucket);
    if (amounts == nullptr) {
      out += "  (the AGE file holds no bucket record " + std::to_string(bucket) + ")\n";
      continue;
    }
    // With a count that overflowed there is nothing to compare against. The note does not stop the
    // amounts from being shown.
    if (!buckets.overflow && bucket > buckets.value) {
      out += "  (beyond the bucket record count " + std::to_string(buckets.value) + ")\n";
    }
    // Nine spaces match the width of "  group 1", which opens the rows below.
    out += "         ";
    for (int p = 1; p <= kPeriods; ++p) {
      // The star and a space take the same two characters as the plain gap, so marking a period
      // does not shift the columns after it.
      out += padLeft("period " + std::to_string(p), width) + (p == current ? "* " : "  ");
    }
    while (out.back() == ' ') out.pop_back();
    out += "\n";
    for (int group = 1; group <= kAmountGroups; ++group) {
      out += "  group " + std::to_string(group);
      for (int p = 1; p <= kPeriods; ++p) {
        // Group and period both count from 1; amountSlot turns the pair into the amount's place in
        // the record.
        out += padLeft(numberShown(amounts->amount(amountSlot(group, p)), style), width) + "  ";
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += "\n";
    }
  }
  // Bytes past the last whole record other than the zero fill of the last block.
  const bool keyTail = !allZero(set.key.tail);
  const bool ageTail = !allZero(set.age.tail);
  if (keyTail || ageTail) out += "\n";
  if (keyTail)
    out +=
        "KEY file: " + std::to_string(set.key.tail.size()) + " bytes past the last whole record\n";
  if (ageTail)
    out +=
        "AGE file: " + std::to_string(set.age.tail.size()) + " bytes past the last whole record\n";
  // A period outside 1 to kPeriods has no column to mark, so the footnote is left out.
  if (current >= 1 && current <= kPeriods) out += "\n* the current period\n";
  return out;
}

}  // namespace closeout::acctset
