/*
 * Lays out a whole set as text: file lengths, headers, each account with its table of amounts, and
 * notes where the close-out would read the files differently from what they seem to hold. Header
 * numbers are interpreted once, at construction, and the later parts share them, the current
 * period and one column width. Each part appends to a common buffer, which is passed to the sink
 * and emptied between accounts, so the text of a large set is not held whole. The width has to be
 * known before the first account is written.
 */
#include "commands/set_show.h"

#include <algorithm>

#include "books/close_out_rules.h"
#include "books/set_rules.h"
#include "number_forms.h"

namespace closeout::acctset {
namespace {

std::string numberShown(const MbfDouble& value, NumberStyle style) {
  if (style == NumberStyle::Exact) return exactDecimal(value);
  if (style == NumberStyle::Raw) return hexText(value.bytes).substr(kHexPrefix.size());
  return suiteText(value);
}

std::string textShown(std::span<const std::uint8_t> bytes, NumberStyle style) {
  if (style == NumberStyle::Raw) return hexText(bytes).substr(kHexPrefix.size());
  return quotedText(bytes);
}

// Where a header number stops the close-out, after what it reads.
std::string stopShown(const HeaderNumber& number) {
  if (!number.stop) return "";
  return "; the close-out ends with " + runStopText(*number.stop);
}

// A header number held as text: the text, and how the close-out reads it.
std::string headerValue(std::string_view text, const HeaderNumber& number) {
  // A missing value means an overflow, and stop is then read without a check, so an overflowing
  // number must carry its stop. A number read as 2 with no stop gives the quoted text and " (reads
  // 2)".
  std::string shown = quotedText(text);
  if (!number.value) return shown + " (overflows: " + runStopText(*number.stop) + ")";
  return shown + " (reads " + std::to_string(*number.value) + stopShown(number) + ")";
}

bool allZero(const ByteString& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A field's name before its value.
std::string label(std::string_view fieldName) { return std::string(fieldName) + " "; }
std::string label(KeyField field) { return label(keyField(field).name); }

// The min keeps the unsigned subtraction from wrapping: at width 12 a text of 5 gets 7 blanks,
// while one of 14 gets none and is kept whole.
std::string padLeft(const std::string& text, std::size_t width) {
  std::string padded(width - std::min(width, text.size()), ' ');
  return padded += text;
}

// When there is nothing but blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// whole string is erased.
void dropTrailingBlanks(std::string& out) { out.erase(out.find_last_not_of(' ') + 1); }

// A set laid out part by part: the headers, every account, the bytes past the
// records, the legend.
class SetShower {
 public:
  // The set and the name are held by reference and must outlive this object.
  SetShower(const AccountSet& set, const SetName& name, NumberStyle style)
      : set_(set), name_(name), style_(style), numbers_(headerNumbers(set)) {
    const std::optional<std::int16_t>& period = numbers_.currentPeriod.value;
    // 0 matches no column, since periods count from 1, so an overflowing period leaves the table
    // unmarked and the legend out.
    current_ = period.value_or(0);
  }

  // Each account's text is handed on as soon as it is made.
  void write(TextSink& sink) {
    fileLengths();
    keyHeader();
    ageHeader();
    if (style_ == NumberStyle::Raw) headerBytes();
    // Runs before any account is handed on, because text already in the sink cannot be realigned.
    amountWidth();
    for (std::size_t i = 0; i < set_.key.records.size(); ++i) {
      // Sends what the previous step made: the headers on the first pass, then the account before
      // this one. The last account goes out with the final handOn.
      handOn(sink);
      account(i);
    }
    bytesPastTheRecords();
    if (current_ >= 1 && current_ <= kPeriods) out_ += "\n* the current period\n";
    handOn(sink);
  }

 private:
  void fileLengths();
  void keyHeader();
  void ageHeader();
  void headerBytes();
  void amountWidth();
  void account(std::size_t index);
  void amountTable(const BucketRecord& amounts);
  void bytesPastTheRecords();
  void handOn(TextSink& sink) {
    sink.write(out_);
    out_.clear();
  }

  const AccountSet& set_;
  const SetName& name_;
  const NumberStyle style_;
  const HeaderNumbers numbers_;
  // The current period as read; 0 when it overflows.
  int current_ = 0;
  // One width for every amount column of the set, so that all tables align.
  std::size_t width_ = 12;
  // The part being made.
  std::string out_;
};

void SetShower::fileLengths() {
  out_ += name_.paths.key + " (" + std::to_string(set_.key.length.value_or(0)) + " bytes), " +
          name_.paths.age + " (" + std::to_string(set_.age.length.value_or(0)) + " bytes)\n";
}

void SetShower::keyHeader() {
  const KeyHeader& key = set_.key.header;
  const HeaderNumber& count = numbers_.indexRecordCount;
  out_ += "KEY header: " + label(name::kIndexRecordCount) + std::to_string(key.indexRecordCount);
  if (count.stop) out_ += " (the close-out ends with " + runStopText(*count.stop) + ")";
  out_ += ", " + label(name::kHeaderNumber) +
          headerValue(key.numberText.text(), numbers_.keyHeaderNumber) + "\n";
}

void SetShower::ageHeader() {
  const AgeHeader& age = set_.age.header;
  out_ += "AGE header: " + label(name::kBucketRecordCount) +
          headerValue(age.bucketRecordCountText.text(), numbers_.bucketRecordCount) + ", " +
          label(name::kCurrentPeriod) +
          headerValue(age.currentPeriodText.text(), numbers_.currentPeriod) + ", " +
          label(name::kCloseOutFlag) + quotedText(age.closeOutFlagField.bytes) +
          (age.closeOutDue() ? " (a close-out is due)" : " (no close-out due)") + "\n";
}

// Called for the Raw style only. The record count is a number rather than text, so it goes through
// fieldText and loses its prefix here, to match the other bytes.
void SetShower::headerBytes() {
  const KeyHeader& key = set_.key.header;
  out_ +=
      "KEY header bytes: " + textShown(key.numberText.bytes, style_) + " | " +
      fieldText(fieldsOf(key)[static_cast<std::size_t>(KeyHeaderField::IndexRecordCount)], style_)
          .substr(kHexPrefix.size()) +
      " | " + textShown(key.otherBytes.bytes, style_) + "\n";
  out_ += "AGE header bytes:";
  for (const Field& field : fieldsOf(set_.age.header)) out_ += " " + textShown(field.bytes, style_);
  out_ += "\n";
}

void SetShower::amountWidth() {
  // The whole records, and the one the file may end part way into.
  const auto last = AgeFileContents::recordNumber(set_.age.records.size());
  for (std::int64_t r = AgeFileContents::kFirstRecord; r <= last; ++r) {
    for (const MbfDouble& amount : bucketRecordAsRead(set_.age, r).amounts) {
      // The 2 keeps blanks between neighbouring columns: an amount of 11 characters widens the
      // column from 12 to 13, one of 10 leaves it at 12.
      width_ = std::max(width_, numberShown(amount, style_).size() + 2);
    }
  }
}

void SetShower::account(std::size_t index) {
  const AccountRecord& account = set_.key.records[index];
  const std::int64_t record = KeyFileContents::recordNumber(index);
  const std::int16_t accounts = set_.key.header.indexRecordCount;
  // Zero records past the count are the zero fill of the file's last block.
  if (record > accounts && account == AccountRecord{}) return;
  out_ += "\nrecord " + std::to_string(record) + "  " + label(KeyField::KeyText) +
          textShown(account.keyText.bytes, style_) + "  " + label(KeyField::AccountText) +
          textShown(account.accountText.bytes, style_) + "  " + label(KeyField::LastByte) +
          textShown(std::span(&account.lastByte, 1), style_) + "\n";
  // Reached only by a record past the count that holds something; it is shown in full, with this
  // note.
  if (record > accounts) {
    out_ += "  (past the index record count: the close-out does not visit this record)\n";
  }
  out_ += "  bucket record " + std::to_string(account.bucketRecordNumber) + "  " +
          label(KeyField::PeriodTotal) + numberShown(account.periodTotal, style_) + "\n";
  const std::int64_t bucket = account.bucketRecordNumber;
  // Tested before the bucket record is looked up, since a number below kFirstAccountBucket names
  // no account's amounts.
  if (!account.takesPart()) {
    out_ += "  (bucket record below " + std::to_string(kFirstAccountBucket) +
            ": the account takes no part in the roll-up)\n";
    return;
  }
  const std::uint64_t held = bucketRecordBytesHeld(set_.age, bucket);
  // Nothing held ends the account here; a record held in part goes on to the note below and still
  // gets its table.
  if (held == 0) {
    out_ += "  (the AGE file holds no bucket record " + std::to_string(bucket) + ")\n";
    return;
  }
  if (held < kAgeRecordLength) {
    out_ += "  (the AGE file holds " + std::to_string(held) + " of the " +
            std::to_string(kAgeRecordLength) + " bytes of bucket record " + std::to_string(bucket) +
            ": the close-out reads zero bytes for the rest)\n";
  }
  const std::optional<std::int16_t>& buckets = numbers_.bucketRecordCount.value;
  // This note does not stop the table: the amounts are in the file even though the header's count
  // leaves them out. When the count overflows there is nothing to compare with, and no note is
  // made.
  if (buckets && bucket > *buckets) {
    out_ += "  (beyond the bucket record count " + std::to_string(*buckets) + ")\n";
  }
  amountTable(bucketRecordAsRead(set_.age, bucket));
}

// Three amount groups (rows) by four periods (columns), the current one marked.
void SetShower::amountTable(const BucketRecord& amounts) {
  // Nine blanks, as wide as the "  group 1" that begins each row below.
  out_ += "         ";
  for (int p = 1; p <= kPeriods; ++p) {
    // The mark and the plain gap are both two characters, so marking a period does not shift the
    // columns. At width 12, "period 3" gets 4 blanks before it and each column takes 14
    // characters.
    out_ += padLeft("period " + std::to_string(p), width_) + (p == current_ ? "* " : "  ");
  }
  dropTrailingBlanks(out_);
  out_ += "\n";
  for (int group = 1; group <= kAmountGroups; ++group) {
    out_ += "  group " + std::to_string(group);
    for (int p = 1; p <= kPeriods; ++p) {
      // The amounts are picked by group and period through amountSlot, so the table does not
      // depend on how the record orders them.
      out_ += padLeft(numberShown(amounts.amount(amountSlot(group, p)), style_), width_) + "  ";
    }
    dropTrailingBlanks(out_);
    out_ += "\n";
  }
}

// Bytes past the last whole record other than the zero fill of the last block.
void SetShower::bytesPastTheRecords() {
  // allZero is true of an empty tail as well, so a file that ends on a whole record adds no line.
  const bool keyTail = !allZero(set_.key.tail);
  const bool ageTail = !allZero(set_.age.tail);
  if (keyTail || ageTail) out_ += "\n";
  if (keyTail) {
    out_ +=
        "KEY file: " + std::to_string(set_.key.tail.size()) + " bytes past the last whole record\n";
  }
  if (ageTail) {
    out_ +=
        "AGE file: " + std::to_string(set_.age.tail.size()) + " bytes past the last whole record\n";
  }
}

}  // namespace

void writeShow(const AccountSet& set, const SetName& name, NumberStyle style, TextSink& sink) {
  SetShower(set, name, style).write(sink);
}

// Collects the pieces writeShow hands on into one string, so the whole text is in memory here.
std::string showText(const AccountSet& set, const SetName& name, NumberStyle style) {
  KeptText text;
  writeShow(set, name, style, text);
  return std::move(text.kept);
}

}  // namespace closeout::acctset
