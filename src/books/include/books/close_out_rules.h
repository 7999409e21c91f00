// What a close-out does to an account set, rule by rule: the cleaning of an
// amount, the period total of an account, which accounts take part, the header
// numbers and the current period as the run reads and advances them, whether a
// close-out is due, and where the books make the run stop. The run's passes apply
// these rules to the books; acctset's check, show, preview and report state and
// apply the same ones, so a rule is written here and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "books/account_files.h"
#include "books/steps.h"
#include "numbers/mbf_double.h"

namespace closeout {

inline constexpr int kPeriods = 4;
inline constexpr int kAmountGroups = 3;
// Period values from 5 up to this select the slots of period 1; anything beyond,
// or below 0, is an illegal function call when the slots are selected.
inline constexpr std::int16_t kHighestPeriodValue = 255;

// The amount slot (1..12) of an amount group (1..3) and a period (1..4).
constexpr int amountSlot(int group, int period) { return kPeriods * (group - 1) + period; }

// The cleaning bounds of the roll-up, compared strictly. The near-zero bounds are
// the single nearest to 0.01, widened, and its negation: amounts strictly between
// them are noise. Amounts beyond +-1E8 are not plausible.
inline constexpr MbfDouble kUpperNearZero{{0x00, 0x00, 0x00, 0x00, 0x0a, 0xd7, 0x23, 0x7a}};
inline constexpr MbfDouble kLowerNearZero{{0x00, 0x00, 0x00, 0x00, 0x0a, 0xd7, 0xa3, 0x7a}};
inline constexpr MbfDouble kUpperPlausible{{0x00, 0x00, 0x00, 0x00, 0x20, 0xbc, 0x3e, 0x9b}};
inline constexpr MbfDouble kLowerPlausible{{0x00, 0x00, 0x00, 0x00, 0x20, 0xbc, 0xbe, 0x9b}};
// The two pairs of bounds as a reader is told them.
inline constexpr std::string_view kNearZeroBoundsText = "+-0.01";
inline constexpr std::string_view kPlausibleBoundsText = "+-100000000";

// The zeros the run stores. A zero is known by its exponent byte alone, but the
// original program copied these constants, whose byte 6 differs by where they
// came from; writing the same bytes keeps the books identical to its output.
inline constexpr MbfDouble kZeroNearZero{{0, 0, 0, 0, 0, 0, 0x23, 0}};
inline constexpr MbfDouble kZeroBelowRange{{0, 0, 0, 0, 0, 0, 0xbe, 0}};
inline constexpr MbfDouble kZeroAboveRange{{0, 0, 0, 0, 0, 0, 0x3e, 0}};
// The zero of every amount slot that the period advance clears.
inline constexpr MbfDouble kZeroCleared = kZeroAboveRange;

// Why the roll-up's cleaning counts an amount as zero, if it does: the range
// check comes first (below, then above), then the near-zero check.
enum class AmountCleaning { Kept, BelowRange, AboveRange, NearZero };

AmountCleaning amountCleaning(MbfDouble amount);
// The amount as the roll-up adds it: the range check replaces it by its zero,
// then the near-zero check replaces any amount within it (zeros included) by the
// near-zero zero.
MbfDouble cleanedAmount(MbfDouble amount);
// A period total as the roll-up stores it: the near-zero check, then below the
// range, then above it, each replacing the total by its own zero.
MbfDouble cleanedTotal(MbfDouble total);

// An account takes part in a close-out when its bucket record number is 3 or
// more: bucket records 1 and 2 never hold an account's amounts.
inline constexpr std::int16_t kFirstAccountBucket = 3;
constexpr bool takesPart(std::int16_t bucketRecordNumber) {
  return bucketRecordNumber >= kFirstAccountBucket;
}

// A header number held as text as the run reads it (the text read as a number,
// rounded to 16 bits), and where it stops the run, if it does. A value that cannot
// be made a 16-bit integer has none, and stops the run with error 6 at the step
// that reads it.
struct HeaderNumber {
  std::optional<std::int16_t> value;
  std::optional<RunStop> stop;
};

// KEY header field 1, read at step 50 although its value is not used.
HeaderNumber readKeyHeaderNumber(std::string_view fieldText);
// AGE header field 1, the bucket record count, read at step 80.
HeaderNumber readBucketRecordCount(std::string_view fieldText);
// AGE header field 3, the current period as read at step 80, before step 85.
HeaderNumber readCurrentPeriod(std::string_view fieldText);

// The run counts records with 16-bit counters: after a count of kCountThatWraps
// the counter wraps to -32768, and the read of that record fails with error 5:
// at step 100 for the index record count, at step 253 for the bucket record count.
inline constexpr std::int16_t kCountThatWraps = std::numeric_limits<std::int16_t>::max();
std::optional<RunStop> indexRecordCountStop(std::int16_t indexRecordCount);
std::optional<RunStop> bucketRecordCountStop(std::int16_t bucketRecordCount);

// A close-out is due when the close-out flag's first byte is "U".
constexpr bool closeOutDue(std::uint8_t closeOutFlag) { return closeOutFlag == kCloseOutDue; }

// The current period the roll-up works with: a period read as 0 (a blank field
// reads as 0) is period 1.
constexpr std::int16_t periodOfRollUp(std::int16_t periodAsRead) {
  return periodAsRead == 0 ? std::int16_t{1} : periodAsRead;
}

// The period after a close-out: one more, and 4 wraps to 1.
constexpr std::int16_t nextPeriod(std::int16_t period) {
  const int next = period + 1;
  return static_cast<std::int16_t>(next > kPeriods ? 1 : next);
}

// The three amount slots of a period value, and the period (1..4) they belong to.
struct PeriodSlots {
  int period;
  std::array<int, kAmountGroups> slots;
};

// 1..4 select their own slots; 0 and 5..255 those of period 1; nothing for a
// value below 0 or above 255.
std::optional<PeriodSlots> selectPeriodSlots(std::int16_t periodValue);
// The same, for the run: a value with no slots is error 5 (illegal function call).
PeriodSlots periodSlots(std::int16_t periodValue);

using BucketAmounts = std::array<MbfDouble, kAgeFields>;

// An account's period total exactly as the roll-up computes it from the twelve
// amounts of its bucket record as stored: every amount cleaned, the period's
// three amounts added first plus second, then plus third, the sum cleaned.
// Cleaned amounts lie within the plausible bounds, so the additions cannot
// overflow: the result never reports overflow.
NumberResult<MbfDouble> periodTotal(const BucketAmounts& amounts, const PeriodSlots& selected);
// The same sum before the roll-up cleans it: periodTotal is cleanedTotal of it.
MbfDouble periodSum(const BucketAmounts& amounts, const PeriodSlots& selected);

// Why the roll-up's cleaning makes a period's sum zero, if it does: a sum that is
// not zero but within the near-zero bounds, or one beyond the plausible range.
enum class TotalCleaning { Kept, NearZero, BeyondRange };
TotalCleaning totalCleaning(MbfDouble sum);

// Where a close-out stops on its current period as read, if it does. The roll-up
// selects the slots of the period of the roll-up for every account that takes
// part: a value with no slots is error 5 at step 120. The clearing selects those
// of the next period for every bucket record from 2 to the bucket record count: a
// value with none (a period read as -2 or less) is error 5 at step 253. Neither
// when the close-out rolls up no account and clears no bucket record.
std::optional<RunStop> currentPeriodStop(std::int16_t periodAsRead, bool rollsUpAnAccount,
                                         bool clearsABucketRecord);

}  // namespace closeout
