#include "set_check.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <map>

#include "books/close_out_rules.h"
#include "fields.h"
#include "number_forms.h"
#include "numbers/parse_number.h"

namespace closeout::acctset {
namespace {

// The run's counters are 16-bit: a count of 32767 wraps them (error 5).
constexpr std::int64_t kCountLimit = std::numeric_limits<std::int16_t>::max();
constexpr std::uint64_t kBlock = 128;

class Checker {
 public:
  Checker(const SetName& name) : name_(name) {}

  void add(Severity severity, const std::string& file, std::size_t record, std::string_view field,
           std::string message) {
    findings_.push_back({severity, file, record, std::string(field), std::move(message)});
  }
  void error(const std::string& file, std::size_t record, std::string_view field,
             std::string message) {
    add(Severity::Error, file, record, field, std::move(message));
  }
  void warning(const std::string& file, std::size_t record, std::string_view field,
               std::string message) {
    add(Severity::Warning, file, record, field, std::move(message));
  }

  const std::string& key() const { return name_.paths.key; }
  const std::string& age() const { return name_.paths.age; }
  std::vector<Finding> take() { return std::move(findings_); }

 private:
  const SetName& name_;
  std::vector<Finding> findings_;
};

// A header text with no number in it reads as 0 ("0" itself holds one).
bool holdsNoNumber(std::string_view text) {
  const NumberResult<MbfDouble> number = parseNumber(text);
  return !number.overflow && number.value.isZero() && text.find('0') == std::string_view::npos;
}

// The header number of a text field as the run takes it, or nullopt after reporting
// why it cannot; `step` is where the run reads it.
std::optional<std::int64_t> headerNumber(Checker& check, const std::string& file,
                                         std::string_view field, std::string_view text,
                                         NumberResult<std::int16_t> value, int step,
                                         Severity noNumber) {
  const std::string shown = quotedText(text);
  if (value.overflow) {
    check.error(file, 1, field,
                shown +
                    " is beyond the 16-bit range -32768 to 32767: the close-out ends with "
                    "error 6 at step " +
                    std::to_string(step));
    return std::nullopt;
  }
  if (holdsNoNumber(text)) {
    check.add(noNumber, file, 1, field, shown + " holds no number: the close-out reads it as 0");
  }
  return value.value;
}

template <class Contents>
void checkLength(Checker& check, const std::string& file, const Contents& contents,
                 std::uint16_t recordLength) {
  const std::uint64_t length = contents.length.value_or(0);
  if (length < recordLength) {
    check.error(file, 0, "",
                "holds no whole header record (" + std::to_string(length) +
                    " bytes): the close-out reads zero bytes in its place");
    return;
  }
  if (length % kBlock != 0) {
    std::string message = "its length, " + std::to_string(length) +
                          " bytes, is not a whole number of 128-byte blocks, as the suite leaves "
                          "its files";
    const std::uint64_t whole = wholeRecords(length, recordLength);
    if (whole * recordLength != length) {
      message += "; it ends " + std::to_string(length - whole * recordLength) +
                 " bytes into record " + std::to_string(whole + 1);
    }
    check.warning(file, 0, "", message);
  }
}

void checkCount(Checker& check, const std::string& file, std::string_view field, std::int64_t count,
                std::size_t recordsHeld, std::string_view what) {
  if (count >= kCountLimit) {
    check.error(
        file, 1, field,
        std::to_string(count) +
            " is 32767 or more: the close-out's record counter wraps there and it ends with "
            "error 5");
  } else if (count > static_cast<std::int64_t>(recordsHeld)) {
    check.error(file, 1, field,
                std::to_string(count) + " is beyond the " + std::to_string(recordsHeld) +
                    " records the file holds: the close-out reads zero bytes for the missing " +
                    std::string(what));
  } else if (count < 2) {
    check.warning(file, 1, field,
                  std::to_string(count) + ": no " + std::string(what) + " for the close-out");
  }
}

}  // namespace

std::vector<Finding> checkSet(const AccountSet& set, const SetName& name) {
  Checker check(name);
  checkLength(check, check.key(), set.key, kKeyRecordLength);
  checkLength(check, check.age(), set.age, kAgeRecordLength);

  // KEY header.
  (void)headerNumber(check, check.key(), name::kHeaderNumber, set.key.header.numberText.text(),
                     set.key.header.headerNumber(), 50, Severity::Warning);
  const std::int64_t accounts = set.key.header.indexRecordCount;
  checkCount(check, check.key(), name::kIndexRecordCount, accounts, set.key.records.size() + 1,
             "account records");

  // AGE header.
  const std::optional<std::int64_t> buckets = headerNumber(
      check, check.age(), name::kBucketRecordCount, set.age.header.bucketRecordCountText.text(),
      set.age.header.bucketRecordCount(), 80, Severity::Error);
  if (buckets) {
    checkCount(check, check.age(), name::kBucketRecordCount, *buckets, set.age.records.size() + 1,
               "bucket records");
  }
  const std::optional<std::int64_t> period = headerNumber(
      check, check.age(), name::kCurrentPeriod, set.age.header.currentPeriodText.text(),
      set.age.header.currentPeriod(), 80, Severity::Error);
  if (period && (*period < 1 || *period > 4)) {
    std::string why = *period == 0 ? "0 is taken as period 1 by the close-out"
                      : (*period > 4 && *period <= 255)
                          ? "the close-out rolls up the slots of period 1 (1, 5, 9) for it"
                          : "the close-out ends with error 5 when it selects the period's slots";
    check.error(check.age(), 1, name::kCurrentPeriod,
                std::to_string(*period) + " is outside 1 to 4: " + why);
  }
  const std::uint8_t flag = set.age.header.closeOutFlag();
  if (flag != kCloseOutDue && flag != static_cast<std::uint8_t>(kCloseOutDone[0])) {
    check.error(check.age(), 1, name::kCloseOutFlag,
                quotedText(std::span(&flag, 1)) +
                    " is neither U (a close-out is due) nor I (done): the set is never closed out");
  }

  // Accounts the close-out visits.
  const std::size_t visited = static_cast<std::size_t>(
      std::clamp<std::int64_t>(accounts - 1, 0, static_cast<std::int64_t>(set.key.records.size())));
  std::map<std::int16_t, std::vector<std::size_t>> byBucket;
  for (std::size_t i = 0; i < visited; ++i) {
    const std::size_t record = i + 2;
    const std::int16_t bucket = set.key.records[i].bucketRecordNumber;
    if (!takesPart(bucket)) {
      check.error(check.key(), record, name::kBucketRecordNumber,
                  std::to_string(bucket) + " is below 3: the account is never rolled up");
      continue;
    }
    if (buckets && bucket > *buckets) {
      check.error(check.key(), record, name::kBucketRecordNumber,
                  std::to_string(bucket) + " is beyond the bucket record count " +
                      std::to_string(*buckets));
    } else if (static_cast<std::size_t>(bucket) > set.age.records.size() + 1) {
      check.error(check.key(), record, name::kBucketRecordNumber,
                  std::to_string(bucket) + " is beyond the records the AGE file holds");
    }
    byBucket[bucket].push_back(record);
  }
  for (const auto& [bucket, records] : byBucket) {
    if (records.size() < 2) continue;
    std::string list;
    for (std::size_t record : records) {
      list += (list.empty() ? "" : ", ") + std::to_string(record);
    }
    check.warning(check.key(), records.front(), name::kBucketRecordNumber,
                  "bucket record " + std::to_string(bucket) + " is shared by KEY records " + list);
  }

  // Amounts outside what the roll-up takes.
  const std::size_t bucketsHeld = set.age.records.size();
  const std::size_t bucketLimit =
      buckets ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                    *buckets - 1, 0, static_cast<std::int64_t>(bucketsHeld)))
              : bucketsHeld;
  for (std::size_t i = 0; i < bucketLimit; ++i) {
    for (int slot = 1; slot <= kAgeFields; ++slot) {
      const MbfDouble amount = set.age.records[i].amount(slot);
      if (amount.isZero()) continue;
      std::string why;
      switch (amountCleaning(amount)) {
        case AmountCleaning::BelowRange:
        case AmountCleaning::AboveRange:
          why = " is beyond +-100000000: the roll-up counts it as zero";
          break;
        case AmountCleaning::NearZero:
          why = " is a non-zero amount within +-0.01: the roll-up counts it as zero";
          break;
        case AmountCleaning::Kept:
          continue;
      }
      check.warning(check.age(), i + 2, amountSlotName(slot),
                    suiteText(amount) + " (" + hexText(amount.bytes) + ")" + why);
    }
  }

  std::vector<Finding> findings = check.take();
  // KEY findings first, each file's in record order.
  std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
    const bool aKey = a.file == name.paths.key;
    const bool bKey = b.file == name.paths.key;
    return aKey != bKey ? aKey : a.record < b.record;
  });
  return findings;
}

std::string findingsText(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    text += finding.file + ": ";
    if (finding.record != 0) {
      text += "record " + std::to_string(finding.record);
      text += finding.field.empty() ? ": " : ", " + finding.field + ": ";
    }
    text += finding.severity == Severity::Error ? "error: " : "warning: ";
    text += finding.message + "\n";
  }
  return text;
}

}  // namespace closeout::acctset
