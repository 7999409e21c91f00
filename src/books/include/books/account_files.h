// The two record layouts of an account set, every field named, and the views the
// run lays over a record buffer.
//
// KEY file, 57-byte records; record 1 is the index header, records 2..N accounts:
//   1 key text        (12) header: a number held as text    account: carried
//   2 index count     (2)  header: index record count N     account: carried
//   3 period total    (8)  header: carried                  account: period total
//   4 account text    (32) carried
//   5 bucket record number (2) account: the AGE record of its amounts
//   6 last byte       (1)  carried
// AGE file, 96-byte records of twelve 8-byte fields; record 1 is the header:
//   field 1 bucket record count P (text), field 3 current period (text),
//   field 4 close-out flag in its first byte, fields 2 and 5..12 carried; in
//   bucket records 2..P the twelve fields are amount slots, three amount groups of
//   four periods (amountSlot, books/close_out_rules.h).
//
// The names of the fields are those acctset shows, compares and describes them by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/record_file.h"
#include "numbers/mbf_double.h"

namespace closeout {

inline constexpr std::uint16_t kKeyRecordLength = 57;
inline constexpr std::uint16_t kAgeRecordLength = 96;
inline constexpr std::int16_t kHeaderRecord = 1;
inline constexpr std::int16_t kFirstAccountRecord = 2;
inline constexpr std::int16_t kFirstBucketRecord = 2;
inline constexpr std::uint8_t kCloseOutDue = 'U';
inline constexpr std::string_view kCloseOutDone = "I";
inline constexpr std::string_view kKeyExtension = ".KEY";
inline constexpr std::string_view kAgeExtension = ".AGE";

// The name the run opens an account file by: the data drive text, ":", the base
// name and the extension (kKeyExtension or kAgeExtension), exactly as given.
std::string accountFileName(std::string_view dataDrive, std::string_view baseName,
                            std::string_view extension);

// What a field holds, for a program that shows or compares records: text, a 16-bit
// integer, an 8-byte number, one byte, or bytes no program of the set interprets.
enum class FieldEncoding { Text, Int16, Number, Byte, Bytes };

// One field of a record layout: its name, where it lies and what it holds.
struct FieldLayout {
  std::string_view name;
  std::uint16_t offset;
  std::uint16_t width;
  FieldEncoding encoding;
};

// The KEY fields in record order; the values index kKeyFields.
enum class KeyField : std::size_t {
  KeyText,             // header: the header number, a number held as text
  IndexCount,          // header: the index record count
  PeriodTotal,         // account: the period total
  AccountText,         // carried
  BucketRecordNumber,  // account: the AGE record of the account's amounts
  LastByte,            // carried
};

inline constexpr std::array<FieldLayout, 6> kKeyFields = {{
    {"key text", 0, 12, FieldEncoding::Text},
    {"index count", 12, 2, FieldEncoding::Int16},
    {"period total", 14, 8, FieldEncoding::Number},
    {"account text", 22, 32, FieldEncoding::Text},
    {"bucket record number", 54, 2, FieldEncoding::Int16},
    {"last byte", 56, 1, FieldEncoding::Byte},
}};

constexpr const FieldLayout& keyField(KeyField field) {
  return kKeyFields[static_cast<std::size_t>(field)];
}

// KEY record 1 as the run reads it: field 1 holds the header number, field 2 the
// index record count, and fields 3 to 6 are carried as one run of bytes.
enum class KeyHeaderField : std::size_t { HeaderNumber, IndexRecordCount, OtherFields };

inline constexpr std::array<FieldLayout, 3> kKeyHeaderFields = {{
    {"header number", keyField(KeyField::KeyText).offset, keyField(KeyField::KeyText).width,
     FieldEncoding::Text},
    {"index record count", keyField(KeyField::IndexCount).offset,
     keyField(KeyField::IndexCount).width, FieldEncoding::Int16},
    {"fields 3 to 6", keyField(KeyField::PeriodTotal).offset,
     kKeyRecordLength - keyField(KeyField::PeriodTotal).offset, FieldEncoding::Bytes},
}};

constexpr const FieldLayout& keyHeaderField(KeyHeaderField field) {
  return kKeyHeaderFields[static_cast<std::size_t>(field)];
}

// The AGE header's fields (1..12) that the run reads or writes.
inline constexpr int kBucketRecordCountField = 1;
inline constexpr int kCurrentPeriodField = 3;
inline constexpr int kCloseOutFlagField = 4;
inline constexpr int kAgeFields = 12;
inline constexpr std::uint16_t kAgeFieldWidth = 8;

// The AGE header's twelve fields; kAgeHeaderFields[f - 1] is field f.
inline constexpr std::array<FieldLayout, kAgeFields> kAgeHeaderFields = {{
    {"bucket record count", 0, 8, FieldEncoding::Text},
    {"field 2", 8, 8, FieldEncoding::Bytes},
    {"current period", 16, 8, FieldEncoding::Text},
    {"close-out flag", 24, 8, FieldEncoding::Text},
    {"field 5", 32, 8, FieldEncoding::Bytes},
    {"field 6", 40, 8, FieldEncoding::Bytes},
    {"field 7", 48, 8, FieldEncoding::Bytes},
    {"field 8", 56, 8, FieldEncoding::Bytes},
    {"field 9", 64, 8, FieldEncoding::Bytes},
    {"field 10", 72, 8, FieldEncoding::Bytes},
    {"field 11", 80, 8, FieldEncoding::Bytes},
    {"field 12", 88, 8, FieldEncoding::Bytes},
}};

// A bucket record's twelve amount slots; kBucketFields[s - 1] is slot s.
inline constexpr std::array<FieldLayout, kAgeFields> kBucketFields = {{
    {"amount slot 1", 0, 8, FieldEncoding::Number},
    {"amount slot 2", 8, 8, FieldEncoding::Number},
    {"amount slot 3", 16, 8, FieldEncoding::Number},
    {"amount slot 4", 24, 8, FieldEncoding::Number},
    {"amount slot 5", 32, 8, FieldEncoding::Number},
    {"amount slot 6", 40, 8, FieldEncoding::Number},
    {"amount slot 7", 48, 8, FieldEncoding::Number},
    {"amount slot 8", 56, 8, FieldEncoding::Number},
    {"amount slot 9", 64, 8, FieldEncoding::Number},
    {"amount slot 10", 72, 8, FieldEncoding::Number},
    {"amount slot 11", 80, 8, FieldEncoding::Number},
    {"amount slot 12", 88, 8, FieldEncoding::Number},
}};

// Fields and slots count from 1.
constexpr const FieldLayout& ageHeaderField(int field) {
  return kAgeHeaderFields[static_cast<std::size_t>(field - 1)];
}
constexpr const FieldLayout& bucketField(int slot) {
  return kBucketFields[static_cast<std::size_t>(slot - 1)];
}

namespace layout_detail {

// The widths of a layout, in the form the field mapping takes them.
template <std::size_t N>
constexpr std::array<std::int16_t, N> widthsOf(const std::array<FieldLayout, N>& fields) {
  std::array<std::int16_t, N> widths{};
  for (std::size_t i = 0; i < N; ++i) widths[i] = static_cast<std::int16_t>(fields[i].width);
  return widths;
}

template <std::size_t N>
constexpr bool fillsRecord(const std::array<FieldLayout, N>& fields, std::uint16_t length) {
  std::uint16_t offset = 0;
  for (const FieldLayout& field : fields) {
    if (field.offset != offset) return false;
    offset = static_cast<std::uint16_t>(offset + field.width);
  }
  return offset == length;
}

template <std::size_t N>
constexpr bool allOfWidth(const std::array<FieldLayout, N>& fields, std::uint16_t width) {
  for (const FieldLayout& field : fields) {
    if (field.width != width) return false;
  }
  return true;
}

// Binds each view to its field of a record image.
template <std::size_t N>
void mapOnto(const std::array<FieldLayout, N>& fields, std::span<std::uint8_t> record,
             std::array<FieldView, N>& views) {
  for (std::size_t i = 0; i < N; ++i) {
    views[i] = FieldView(record.data() + fields[i].offset, fields[i].width);
  }
}

}  // namespace layout_detail

static_assert(layout_detail::fillsRecord(kKeyFields, kKeyRecordLength));
static_assert(layout_detail::fillsRecord(kKeyHeaderFields, kKeyRecordLength));
static_assert(layout_detail::fillsRecord(kAgeHeaderFields, kAgeRecordLength));
static_assert(layout_detail::fillsRecord(kBucketFields, kAgeRecordLength));
static_assert(layout_detail::allOfWidth(kAgeHeaderFields, kAgeFieldWidth));
static_assert(layout_detail::allOfWidth(kBucketFields, kAgeFieldWidth));

// The KEY fields mapped over a record file's buffer, as the run maps them.
class KeyRecord {
 public:
  static constexpr std::array<std::int16_t, 6> kWidths = layout_detail::widthsOf(kKeyFields);

  void map(RecordFile& file) { file.mapFields(kWidths, fields_); }
  // Over a record image of kKeyRecordLength bytes instead of a file's buffer.
  void map(std::span<std::uint8_t, kKeyRecordLength> record) {
    layout_detail::mapOnto(kKeyFields, record, fields_);
  }

  const FieldView& field(KeyField which) const { return fields_[static_cast<std::size_t>(which)]; }

  // Record 1.
  std::string_view headerNumberText() const { return field(KeyField::KeyText).text(); }
  std::int16_t indexRecordCount() const { return int16Of(field(KeyField::IndexCount)); }
  // Records 2..N.
  MbfDouble periodTotal() const { return numberOf(field(KeyField::PeriodTotal)); }
  std::int16_t bucketRecordNumber() const { return int16Of(field(KeyField::BucketRecordNumber)); }
  void storePeriodTotal(MbfDouble total) {
    fields_[static_cast<std::size_t>(KeyField::PeriodTotal)].storeLeft(total.toField());
  }

 private:
  std::array<FieldView, kWidths.size()> fields_;
};

// The twelve AGE fields mapped over a record file's buffer, as the run maps them.
class AgeRecord {
 public:
  static constexpr std::size_t kAmountSlots = kAgeFields;
  static constexpr std::array<std::int16_t, kAmountSlots> kWidths =
      layout_detail::widthsOf(kBucketFields);

  void map(RecordFile& file) { file.mapFields(kWidths, fields_); }
  // Over a record image of kAgeRecordLength bytes instead of a file's buffer.
  void map(std::span<std::uint8_t, kAgeRecordLength> record) {
    layout_detail::mapOnto(kBucketFields, record, fields_);
  }

  // Fields count from 1.
  const FieldView& field(int field) const { return fields_[static_cast<std::size_t>(field - 1)]; }

  // Record 1.
  std::string_view bucketRecordCountText() const { return field(kBucketRecordCountField).text(); }
  std::string_view currentPeriodText() const { return field(kCurrentPeriodField).text(); }
  std::uint8_t closeOutFlag() const { return field(kCloseOutFlagField).bytes()[0]; }
  void storeCurrentPeriod(std::string_view periodText) {
    fields_[kCurrentPeriodField - 1].storeLeft(periodText);
  }
  void storeCloseOutFlag(std::string_view flag) { fields_[kCloseOutFlagField - 1].storeLeft(flag); }

  // Records 2..P. Amount slots count from 1.
  MbfDouble amount(int slot) const { return numberOf(field(slot)); }
  void storeAmount(int slot, MbfDouble value) {
    fields_[static_cast<std::size_t>(slot - 1)].storeLeft(value.toField());
  }

 private:
  std::array<FieldView, kAmountSlots> fields_;
};

// A header number held as text, as the run reads it: the text read as a number,
// rounded to a 16-bit integer; overflow when either step overflows.
NumberResult<std::int16_t> headerInteger(std::string_view text);

}  // namespace closeout
