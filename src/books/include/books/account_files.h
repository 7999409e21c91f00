// The two record layouts of an account set.
//
// KEY file, 57-byte records; record 1 is the index header, records 2..N accounts:
//   field 1 (12)  header: a number held as text     account: carried through
//   field 2 (2)   header: index record count N      account: carried through
//   field 3 (8)   header: carried through           account: period total
//   field 4 (32), field 6 (1): carried through
//   field 5 (2)   account: bucket record number, the AGE record of its amounts
// AGE file, 96-byte records of twelve 8-byte fields; record 1 is the header:
//   field 1 bucket record count P (text), field 3 current period (text),
//   field 4 close-out flag in its first byte; in bucket records 2..P the twelve
//   fields are amount slots: slot 4 * (group - 1) + period.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "files/record_file.h"
#include "numbers/mbf_double.h"

namespace closeout {

inline constexpr std::uint16_t kKeyRecordLength = 57;
inline constexpr std::uint16_t kAgeRecordLength = 96;
inline constexpr std::int16_t kHeaderRecord = 1;
inline constexpr std::int16_t kFirstAccountRecord = 2;
inline constexpr std::int16_t kFirstBucketRecord = 2;
// Bucket records 1 and 2 never hold an account's amounts.
inline constexpr std::int16_t kFirstAccountBucket = 3;
inline constexpr std::uint8_t kCloseOutDue = 'U';
inline constexpr std::string_view kCloseOutDone = "I";

class KeyRecord {
 public:
  static constexpr std::array<std::int16_t, 6> kWidths = {12, 2, 8, 32, 2, 1};

  void map(RecordFile& file) { file.mapFields(kWidths, fields_); }

  std::string_view headerNumberText() const { return fields_[0].text(); }
  std::int16_t indexRecordCount() const { return int16Of(fields_[1]); }
  std::int16_t bucketRecordNumber() const { return int16Of(fields_[4]); }
  void storePeriodTotal(MbfDouble total) { fields_[2].storeLeft(total.toField()); }

 private:
  std::array<FieldView, kWidths.size()> fields_;
};

class AgeRecord {
 public:
  static constexpr std::size_t kAmountSlots = 12;
  static constexpr std::int16_t kSlotWidth = 8;
  static constexpr std::array<std::int16_t, kAmountSlots> kWidths = {8, 8, 8, 8, 8, 8,
                                                                     8, 8, 8, 8, 8, 8};

  void map(RecordFile& file) { file.mapFields(kWidths, fields_); }

  std::string_view bucketRecordCountText() const { return fields_[0].text(); }
  std::string_view currentPeriodText() const { return fields_[2].text(); }
  std::uint8_t closeOutFlag() const { return fields_[3].bytes()[0]; }
  void storeCurrentPeriod(std::string_view periodText) { fields_[2].storeLeft(periodText); }
  void storeCloseOutFlag(std::string_view flag) { fields_[3].storeLeft(flag); }

  // Amount slots count from 1.
  MbfDouble amount(int slot) const { return numberOf(fields_[slot - 1]); }
  void storeAmount(int slot, MbfDouble value) { fields_[slot - 1].storeLeft(value.toField()); }

 private:
  std::array<FieldView, kAmountSlots> fields_;
};

// The three amount slots of a period value, and the period (1..4) they belong to.
struct PeriodSlots {
  int period;
  std::array<int, 3> slots;
};

// 1..4 select their own slots; 0 and 5..255 those of period 1; anything else is error 5.
PeriodSlots periodSlots(std::int16_t periodValue);

}  // namespace closeout
