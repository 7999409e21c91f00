/*
 * Goes through an account set's file lengths, header numbers, account records and bucket records,
 * and reports what the close-out would fail on, skip or read differently from what the files hold.
 * The sink form of checkSet runs a SetChecker once over the set; its checks set kind_ and pass
 * their findings through add, which gives them a place in the list. The checks share the header
 * numbers, worked out once at the start, so a bucket record count without a value is left out of
 * later comparisons. The list form gathers the findings in a FindingList and sorts them at the
 * end.
 */
#include "set_check.h"

#include <algorithm>
#include <utility>

#include "books/close_out_rules.h"
#include "books/set_rules.h"
#include "fields.h"
#include "files/open_file.h"
#include "number_forms.h"
#include "numbers/parse_number.h"
#include "run_names.h"

namespace closeout::acctset {
namespace {

// The kinds of finding that name the cleaning bounds, made once from the books'
// own texts of them.
struct BoundKindTexts {
  // Finding::kind is only a view, so these built strings need an owner that outlives the findings.
  std::string amountNearZero = "an amount within " + std::string(kNearZeroBoundsText);
  std::string amountBeyond = "an amount beyond " + std::string(kPlausibleBoundsText);
  std::string totalBeyond = "a period total beyond " + std::string(kPlausibleBoundsText);
};
// The static object is made on the first call and lasts until the program ends, so findings can
// keep views of its strings after the SetChecker is gone.
const BoundKindTexts& kindTexts() {
  static const BoundKindTexts kTexts;
  return kTexts;
}

// A header text with no number in it reads as 0 ("0" itself holds one). For a
// text the close-out reads a 16-bit number from, whose reading cannot overflow.
bool holdsNoNumber(std::string_view text) {
  // The value alone cannot tell "ABC" from "0", as both give zero; the search for a '0' does. A
  // '0' anywhere in the text is enough to count as a number.
  return parseNumber(text).value.isZero() && text.find('0') == std::string_view::npos;
}

std::string slotsText(const PeriodSlots& selected) {
  std::string text;
  for (int slot : selected.slots) text += (text.empty() ? "" : ", ") + std::to_string(slot);
  return text;
}

// The place in check's list of a finding found after `found` others.
FindingPlace placeOf(const Finding& finding, std::string_view keyPath, std::size_t found) {
  // The file is told by comparing path texts: whatever is not the KEY path counts as the AGE file,
  // and true sorts after false.
  return {finding.file != keyPath, finding.record, found};
}

// The findings of one set, kind by kind, in the order the close-out meets them.
class SetChecker {
 public:
  // The set, the name and the sink are held by reference and must outlive the checker.
  SetChecker(const AccountSet& set, const SetName& name, FindingSink& sink)
      : set_(set), name_(name), numbers_(headerNumbers(set)), sink_(sink) {}

  // No check stops the ones after it: a set whose name draws an error still has its files
  // examined. The order of the calls settles the order of findings on the same record, through
  // found_.
  void findings() {
    if (std::optional<std::string> note = runNameNote(name_)) {
      kind_ = "the set name";
      error(key(), 0, "", *note);
    }
    fileLength(key(), set_.key.length, kKeyRecordLength);
    fileLength(age(), set_.age.length, kAgeRecordLength);
    keyHeaderNumber();
    // The 1 added is the header record: a file with 5 account records holds 6 records, so a count
    // of 6 fits and 7 is beyond it.
    recordCount(key(), name::kIndexRecordCount, numbers_.indexRecordCount, kFirstAccountRecord,
                set_.key.records.size() + 1, "account records");
    bucketRecordCount();
    currentPeriod();
    closeOutFlag();
    bucketRecordNumbers();
    sharedBucketRecords();
    amountsCountedAsZero();
    totalsCountedAsZero();
  }

 private:
  const std::string& key() const { return name_.paths.key; }
  const std::string& age() const { return name_.paths.age; }

  // Takes the kind from kind_, so a check has to set that first; otherwise the finding would carry
  // the kind of the one before. The file is kept as a view of the path in name_, not as a copy.
  void add(Severity severity, const std::string& file, std::size_t record, std::string_view field,
           std::string message) {
    Finding finding{severity, file, record, std::string(field), std::move(message), kind_};
    // found_ steps up only after its value is taken, so the first finding has 0 before it.
    const FindingPlace place = placeOf(finding, key(), found_++);
    sink_.add(std::move(finding), place);
  }
  void error(const std::string& file, std::size_t record, std::string_view field,
             std::string message) {
    add(Severity::Error, file, record, field, std::move(message));
  }
  void warning(const std::string& file, std::size_t record, std::string_view field,
               std::string message) {
    add(Severity::Warning, file, record, field, std::move(message));
  }

  void fileLength(const std::string& file, std::optional<std::uint64_t> fileLength,
                  std::uint16_t recordLength);
  // Whether a header number has a value; an error where it overflows, a finding
  // of `noNumber` where its text holds no number.
  bool readable(const std::string& file, std::string_view field, std::string_view text,
                const HeaderNumber& number, Severity noNumber);
  void keyHeaderNumber();
  // A count of the records from firstRecord on, in a file holding recordsHeld.
  void recordCount(const std::string& file, std::string_view field, const HeaderNumber& count,
                   std::int16_t firstRecord, std::size_t recordsHeld, std::string_view what);
  void bucketRecordCount();
  void currentPeriod();
  void closeOutFlag();
  void bucketRecordNumbers();
  void sharedBucketRecords();
  void amountsCountedAsZero();
  void totalsCountedAsZero();

  const AccountSet& set_;
  const SetName& name_;
  // Taken from the set once, at construction. An entry may hold a value, the stop the close-out
  // would end with, or both, as recordCount and currentPeriod allow for.
  const HeaderNumbers numbers_;
  FindingSink& sink_;
  std::size_t found_ = 0;
  std::string_view kind_;  // of the findings being added
};

// Reports one finding at most: a file too short for its header returns before the block test,
// which would only repeat the trouble.
void SetChecker::fileLength(const std::string& file, std::optional<std::uint64_t> fileLength,
                            std::uint16_t recordLength) {
  // A file with no length is treated as one of 0 bytes, and so gets the error for a missing
  // header.
  const std::uint64_t length = fileLength.value_or(0);
  if (length < recordLength) {
    kind_ = "a file without a whole header";
    error(file, 0, "",
          "holds no whole header record (" + std::to_string(length) +
              " bytes): the close-out reads zero bytes in its place");
    return;
  }
  if (length % OpenFile::kBlockSize == 0) return;
  std::string message = "its length, " + std::to_string(length) +
                        " bytes, is not a whole number of " + std::to_string(OpenFile::kBlockSize) +
                        "-byte blocks, as the suite leaves its files";
  // For instance, at 100 bytes a record, a length of 250 has 2 whole records and ends 50 bytes
  // into record 3. A file can miss the block boundary and still end on a whole record; the message
  // then stops at the length.
  const std::uint64_t whole = wholeRecords(length, recordLength);
  if (whole * recordLength != length) {
    message += "; it ends " + std::to_string(length - whole * recordLength) +
               " bytes into record " + std::to_string(whole + 1);
  }
  kind_ = "a length not of whole blocks";
  warning(file, 0, "", message);
}

// A number without a value must come with a stop, which the error text reads. The caller picks the
// severity for a text without a number: a warning for the KEY header number, an error for the two
// AGE numbers.
bool SetChecker::readable(const std::string& file, std::string_view field, std::string_view text,
                          const HeaderNumber& number, Severity noNumber) {
  const std::string shown = quotedText(text);
  if (!number.value) {
    kind_ = "a header number beyond 16 bits";
    error(file, kHeaderRecord, field,
          shown + " is beyond the 16-bit range " + int16RangeText() + ": the close-out ends with " +
              runStopText(*number.stop));
    return false;
  }
  if (holdsNoNumber(text)) {
    kind_ = "a header number that holds no number";
    add(noNumber, file, kHeaderRecord, field,
        shown + " holds no number: the close-out reads it as 0");
  }
  // Also reached after the finding for a text without a number, since the close-out goes on with
  // 0. A current period of "ABC" therefore gets a second error, for 0 being outside 1 to 4.
  return true;
}

void SetChecker::keyHeaderNumber() {
  (void)readable(key(), name::kHeaderNumber, set_.key.header.numberText.text(),
                 numbers_.keyHeaderNumber, Severity::Warning);
}

void SetChecker::recordCount(const std::string& file, std::string_view field,
                             const HeaderNumber& count, std::int16_t firstRecord,
                             std::size_t recordsHeld, std::string_view what) {
  // The count must hold a value here; bucketRecordCount makes sure of it by returning early when
  // readable says no.
  const std::int16_t value = *count.value;
  const std::string shown = std::to_string(value);
  // Tested ahead of the file's size, so a count at the limit gets this finding alone, even when it
  // is also beyond the records held.
  if (value == kCountThatWraps) {
    std::string message = shown + " is " + std::to_string(kCountThatWraps) +
                          " or more: the close-out's record counter wraps there";
    if (count.stop) message += " and it ends with " + runStopText(*count.stop);
    kind_ = "a record count at the counter limit";
    error(file, kHeaderRecord, field, message);
  } else if (value > static_cast<std::int64_t>(recordsHeld)) {
    // The cast to a signed type in the test above matters: compared as unsigned, a count of -1
    // would turn into a huge number and land here instead of among the counts below the first
    // record.
    kind_ = "a record count beyond the file";
    error(file, kHeaderRecord, field,
          shown + " is beyond the " + std::to_string(recordsHeld) +
              " records the file holds: the close-out reads zero bytes for the missing " +
              std::string(what));
  } else if (value < firstRecord) {
    kind_ = "no records for the close-out";
    warning(file, kHeaderRecord, field, shown + ": no " + std::string(what) + " for the close-out");
  }
}

void SetChecker::bucketRecordCount() {
  const HeaderNumber& count = numbers_.bucketRecordCount;
  if (!readable(age(), name::kBucketRecordCount, set_.age.header.bucketRecordCountText.text(),
                count, Severity::Error)) {
    return;
  }
  recordCount(age(), name::kBucketRecordCount, count, kFirstBucketRecord,
              set_.age.records.size() + 1, "bucket records");
}

// A value outside the range can still lead to slots, so the message follows what the close-out
// does with it: taken as another period, given slots, ended at a step, or left with nothing to
// select.
void SetChecker::currentPeriod() {
  const HeaderNumber& period = numbers_.currentPeriod;
  if (!readable(age(), name::kCurrentPeriod, set_.age.header.currentPeriodText.text(), period,
                Severity::Error)) {
    return;
  }
  const std::int16_t value = *period.value;
  if (value >= 1 && value <= kPeriods) return;
  const std::int16_t rolledUp = periodOfRollUp(value);
  // Empty when no slots belong to the period. When there are some, the message names the period
  // the selection itself gives, which need not be the number in the header.
  const std::optional<PeriodSlots> selected = selectPeriodSlots(rolledUp);
  std::string why;
  if (rolledUp != value) {
    why = std::to_string(value) + " is taken as period " + std::to_string(rolledUp) +
          " by the close-out";
  } else if (selected) {
    why = "the close-out rolls up the slots of period " + std::to_string(selected->period) + " (" +
          slotsText(*selected) + ") for it";
  } else if (period.stop && period.stop->step == step::kSelectPeriodSlots) {
    why = "the close-out ends with " + runStopText(*period.stop) +
          " when it selects the period's slots";
  } else if (period.stop) {
    why = "the close-out ends with " + runStopText(*period.stop) +
          " when it selects the slots to clear";
  } else {
    why = "no amount slots belong to it; this set gives the close-out none to select";
  }
  kind_ = "a current period outside 1 to 4";
  error(age(), kHeaderRecord, name::kCurrentPeriod,
        std::to_string(value) + " is outside 1 to " + std::to_string(kPeriods) + ": " + why);
}

void SetChecker::closeOutFlag() {
  const std::uint8_t flag = set_.age.header.closeOutFlag();
  // The cast puts the flag byte and the character in the same unsigned type before they are
  // compared.
  if (closeOutDue(flag) || flag == static_cast<std::uint8_t>(kCloseOutDone[0])) return;
  kind_ = "a close-out flag neither U nor I";
  error(age(), kHeaderRecord, name::kCloseOutFlag,
        quotedText(std::span(&flag, 1)) +
            " is neither U (a close-out is due) nor I (done): the set is never closed out");
}

// Gives each visited account one finding at most, from the first test that fails. With a count of
// 10, an account naming bucket record 12 is reported as beyond the count, whether or not the file
// holds record 12.
void SetChecker::bucketRecordNumbers() {
  // Empty when the count overflowed. That has its own error already, so the comparison with the
  // count is skipped and only the file's contents are tested.
  const std::optional<std::int16_t>& buckets = numbers_.bucketRecordCount.value;
  for (std::size_t i = 0; i < accountsVisited(set_.key); ++i) {
    // Turns the index into the KEY file's record number: the first account, at index 0, is record
    // kFirstAccountRecord.
    const std::size_t record = i + kFirstAccountRecord;
    const std::int16_t bucket = set_.key.records[i].bucketRecordNumber;
    const std::string shown = std::to_string(bucket);
    if (!takesPart(bucket)) {
      kind_ = "a bucket record below 3";
      error(key(), record, name::kBucketRecordNumber,
            shown + " is below " + std::to_string(kFirstAccountBucket) +
                ": the account is never rolled up");
    } else if (buckets && bucket > *buckets) {
      kind_ = "a bucket record beyond the count";
      error(key(), record, name::kBucketRecordNumber,
            shown + " is beyond the bucket record count " + std::to_string(*buckets));
    } else if (const std::uint64_t held = bucketRecordBytesHeld(set_.age, bucket); held == 0) {
      kind_ = "a bucket record beyond the file";
      error(key(), record, name::kBucketRecordNumber,
            shown + " is beyond the records the AGE file holds");
    } else if (held < kAgeRecordLength) {
      kind_ = "a bucket record the file holds in part";
      // Only a warning, because the run goes through with zeros for the bytes that are not there.
      warning(key(), record, name::kBucketRecordNumber,
              "the AGE file holds " + std::to_string(held) + " of the " +
                  std::to_string(kAgeRecordLength) + " bytes of bucket record " + shown +
                  ": the close-out reads zero bytes for the rest");
    }
  }
}

void SetChecker::sharedBucketRecords() {
  // Each account's bucket record and record, in order of bucket record then
  // record: the accounts sharing one are next to each other.
  std::vector<std::pair<std::int16_t, std::size_t>> byBucket;
  byBucket.reserve(accountsVisited(set_.key));
  for (std::size_t i = 0; i < accountsVisited(set_.key); ++i) {
    const std::int16_t bucket = set_.key.records[i].bucketRecordNumber;
    // Accounts below the first account bucket are left out: they are never rolled up, so they
    // share nothing, and bucketRecordNumbers has reported them.
    if (takesPart(bucket)) byBucket.emplace_back(bucket, i + kFirstAccountRecord);
  }
  // Pairs sort by bucket record, then by KEY record. Records 2, 3 and 4 naming buckets 5, 4 and 5
  // become (4,3), (5,2), (5,4), so bucket 5 is listed with "2, 4".
  std::sort(byBucket.begin(), byBucket.end());
  for (auto first = byBucket.begin(); first != byBucket.end();) {
    const std::int16_t bucket = first->first;
    const auto end = std::find_if(first, byBucket.end(),
                                  [&](const auto& entry) { return entry.first != bucket; });
    if (end - first >= 2) {
      std::string list;
      for (auto entry = first; entry != end; ++entry) {
        list += (list.empty() ? "" : ", ") + std::to_string(entry->second);
      }
      kind_ = "a shared bucket record";
      // One warning for the whole group, placed on its lowest KEY record.
      warning(key(), first->second, name::kBucketRecordNumber,
              "bucket record " + std::to_string(bucket) + " is shared by KEY records " + list);
    }
    // The end lies at least one entry further on, since the entry at first matches its own bucket,
    // so the loop moves forward each time.
    first = end;
  }
}

// Walks the AGE file's records rather than the accounts, so an amount in a shared bucket record is
// reported once, and one in a record no account names is reported too.
void SetChecker::amountsCountedAsZero() {
  const std::optional<std::int16_t>& buckets = numbers_.bucketRecordCount.value;
  // The whole records and the one the file may end part way into, as the
  // roll-up reads them, up to the bucket record count.
  auto last = AgeFileContents::recordNumber(set_.age.records.size());
  if (buckets) last = std::min<std::int64_t>(last, *buckets);
  for (std::int64_t r = AgeFileContents::kFirstRecord; r <= last; ++r) {
    // Reached when the file ends exactly on a record: the number after the last whole record then
    // has no bytes behind it.
    if (bucketRecordBytesHeld(set_.age, r) == 0) break;
    const BucketRecord bucket = bucketRecordAsRead(set_.age, r);
    for (int slot = 1; slot <= kAgeFields; ++slot) {
      const MbfDouble amount = bucket.amount(slot);
      // A true zero loses nothing by being counted as zero, so it is no finding.
      if (amount.isZero()) continue;
      const AmountCleaning cleaning = amountCleaning(amount);
      if (cleaning == AmountCleaning::Kept) continue;
      // Otherwise near zero, or beyond the plausible range below or above.
      std::string why = " is beyond " + std::string(kPlausibleBoundsText);
      if (cleaning == AmountCleaning::NearZero) {
        why = " is a non-zero amount within " + std::string(kNearZeroBoundsText);
      }
      why += ": the roll-up counts it as zero";
      // Both choices are strings of the lasting object, so no temporary is made and kind_ stays
      // valid. A literal in place of one of them would leave it viewing a string already
      // destroyed.
      kind_ = cleaning == AmountCleaning::NearZero ? kindTexts().amountNearZero
                                                   : kindTexts().amountBeyond;
      warning(age(), static_cast<std::size_t>(r), amountSlotName(slot),
              suiteText(amount) + " (" + hexText(amount.bytes) + ")" + why);
    }
  }
}

// A period's three amounts, each within the plausible range, can add up to a sum
// beyond it, which the roll-up then writes as zero.
void SetChecker::totalsCountedAsZero() {
  // Goes by account, as the totals belong to the KEY records: accounts sharing a bucket record
  // each get the warning.
  for (std::size_t i = 0; i < accountsVisited(set_.key); ++i) {
    const std::int16_t bucket = set_.key.records[i].bucketRecordNumber;
    if (!takesPart(bucket)) continue;
    const BucketAmounts amounts = bucketRecordAsRead(set_.age, bucket).amounts;
    for (int period = 1; period <= kPeriods; ++period) {
      // The slots are used without a test, which needs selectPeriodSlots to give some for every
      // period from 1 to kPeriods.
      const MbfDouble sum =
          periodSum(amounts, *selectPeriodSlots(static_cast<std::int16_t>(period)));
      // Other outcomes are passed over. With a bound of 100, say, amounts of 60, 30 and 20 each
      // fit, but their sum of 110 is reported.
      if (totalCleaning(sum) != TotalCleaning::BeyondRange) continue;
      kind_ = kindTexts().totalBeyond;
      warning(key(), i + kFirstAccountRecord, "period " + std::to_string(period),
              "the amounts add up to " + groupedDigits(losslessText(sum)) + ", beyond " +
                  std::string(kPlausibleBoundsText) + ": the roll-up writes 0");
    }
  }
}

// Every finding with its place, for the list.
class FindingList final : public FindingSink {
 public:
  // Keeps a reference, so the path must outlive the list.
  explicit FindingList(const std::string& keyPath) : keyPath_(keyPath) {}
  void add(Finding finding, const FindingPlace& /*place*/) override {
    findings_.push_back(std::move(finding));
  }
  // Found in order, so sorted in place by file and record alone, stably: a
  // large set's findings are not held twice.
  std::vector<Finding> listed() {
    // Both places get 0 as their found count, so findings on one record compare as equal and the
    // stable sort leaves them in the order they were added.
    std::stable_sort(findings_.begin(), findings_.end(), [&](const Finding& a, const Finding& b) {
      return placeOf(a, keyPath_, 0) < placeOf(b, keyPath_, 0);
    });
    // Moves the member out, which leaves the list without its findings: listed is for one call, at
    // the end.
    return std::move(findings_);
  }

 private:
  const std::string& keyPath_;
  std::vector<Finding> findings_;
};

}  // namespace

// The findings returned view the paths inside name, so name must be kept for as long as they are
// used.
std::vector<Finding> checkSet(const AccountSet& set, const SetName& name) {
  FindingList list(name.paths.key);
  checkSet(set, name, list);
  return list.listed();
}

void checkSet(const AccountSet& set, const SetName& name, FindingSink& sink) {
  SetChecker(set, name, sink).findings();
}

// Record 0 stands for the whole file, so neither a record nor a field is written for it.
std::string findingText(const Finding& finding) {
  std::string text = std::string(finding.file) + ": ";
  if (finding.record != 0) {
    text += "record " + std::to_string(finding.record) + ", " + finding.field + ": ";
  }
  text += finding.severity == Severity::Error ? "error: " : "warning: ";
  return text += finding.message;
}

void writeFindings(const std::vector<Finding>& findings, TextSink& sink) {
  for (const Finding& finding : findings) sink.write(findingText(finding) + "\n");
}

std::string findingsText(const std::vector<Finding>& findings) {
  KeptText text;
  writeFindings(findings, text);
  // A member is not moved by a plain return, so the move is spelled out to spare a copy of the
  // text.
  return std::move(text.kept);
}

}  // namespace closeout::acctset
