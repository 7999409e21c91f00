#include "books/set_rules.h"

#include <algorithm>
#include <array>

namespace closeout {
namespace {

// The steps at which the books can stop a close-out, in the order the run meets
// them: the two header reads; the roll-up, which selects slots for its first
// account that takes part long before its counter wraps after its last one; the
// clearing.
constexpr std::array<step::Number, 5> kStopOrder = {step::kReadKeyHeader, step::kReadAgeHeader,
                                                    step::kSelectPeriodSlots, step::kReadAccount,
                                                    step::kReadBucketToClear};

std::size_t meetingOrder(const RunStop& stop) {
  return static_cast<std::size_t>(std::find(kStopOrder.begin(), kStopOrder.end(), stop.step) -
                                  kStopOrder.begin());
}

// Of the records first..last, how many a file holding `held` records after its
// header holds.
std::size_t recordsHeldUpTo(std::int16_t last, std::int16_t first, std::size_t held) {
  const std::int64_t visited = std::int64_t{last} - first + 1;
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(visited, 0, static_cast<std::int64_t>(held)));
}

}  // namespace

std::size_t accountsVisited(const KeyFileContents& key) {
  return recordsHeldUpTo(key.header.indexRecordCount, kFirstAccountRecord, key.records.size());
}

std::size_t bucketRecordsVisited(const AgeFileContents& age, std::int16_t bucketRecordCount) {
  return recordsHeldUpTo(bucketRecordCount, kFirstBucketRecord, age.records.size());
}

bool rollsUpAnAccount(const KeyFileContents& key) {
  const std::size_t visited = accountsVisited(key);
  return std::any_of(key.records.begin(),
                     key.records.begin() + static_cast<std::ptrdiff_t>(visited),
                     [](const AccountRecord& account) { return account.takesPart(); });
}

HeaderNumbers headerNumbers(const AccountSet& set) {
  const bool due = set.age.header.closeOutDue();
  HeaderNumbers numbers;
  numbers.keyHeaderNumber = readKeyHeaderNumber(set.key.header.numberText.text());

  const std::int16_t accounts = set.key.header.indexRecordCount;
  numbers.indexRecordCount = {accounts, due ? indexRecordCountStop(accounts) : std::nullopt};

  numbers.bucketRecordCount = readBucketRecordCount(set.age.header.bucketRecordCountText.text());
  const std::optional<std::int16_t> buckets = numbers.bucketRecordCount.value;
  if (due && buckets) numbers.bucketRecordCount.stop = bucketRecordCountStop(*buckets);

  numbers.currentPeriod = readCurrentPeriod(set.age.header.currentPeriodText.text());
  const std::optional<std::int16_t> period = numbers.currentPeriod.value;
  if (due && period) {
    numbers.currentPeriod.stop = currentPeriodStop(*period, rollsUpAnAccount(set.key),
                                                   buckets.value_or(0) >= kFirstBucketRecord);
  }
  return numbers;
}

std::optional<RunStop> closeOutStop(const AccountSet& set) {
  const HeaderNumbers numbers = headerNumbers(set);
  std::optional<RunStop> first;
  for (const HeaderNumber* number : {&numbers.keyHeaderNumber, &numbers.indexRecordCount,
                                     &numbers.bucketRecordCount, &numbers.currentPeriod}) {
    if (number->stop && (!first || meetingOrder(*number->stop) < meetingOrder(*first))) {
      first = number->stop;
    }
  }
  return first;
}

}  // namespace closeout
