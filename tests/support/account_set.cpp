/*
 * Keeps the two files of a set as lists of raw records and edits fields in place by byte offset.
 * The constructor puts a header first in each list, so record n is element n - 1, and the add
 * methods append after it. The getters and setters use that numbering without a range check, so a
 * record must exist before it is read or changed. Block padding is added when the file bytes are
 * asked for and is not kept in the lists.
 */
#include "support/account_set.h"

#include <algorithm>

#include "numbers/parse_number.h"

namespace closeout::testing {
namespace {

constexpr std::size_t kBlock = 128;

// Blanks fill the rest of the field when the text is shorter, and text beyond the width is
// dropped: " 3" in a field of 8 becomes " 3" and six blanks.
void putText(Bytes& record, std::size_t offset, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) {
    record[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

// Low byte first; the unsigned copy keeps the sign out of the shift, so -2 is stored as fe ff.
void putInt16(Bytes& record, std::size_t offset, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  record[offset] = static_cast<std::uint8_t>(bits & 0xff);
  record[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

Bytes joined(const std::vector<Bytes>& records) {
  Bytes file;
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  // Rounds up to whole blocks: three KEY records, 171 bytes, become 256, while a length already on
  // a block boundary stays as it is.
  file.resize((file.size() + kBlock - 1) / kBlock * kBlock, 0);
  return file;
}

}  // namespace

MbfDouble amount(std::string_view decimal) { return parseNumber(decimal).value; }

AccountSet::AccountSet(std::string_view keyHeaderText, std::int16_t indexRecordCount,
                       std::string_view bucketCountText, std::string_view periodText,
                       std::string_view flagText) {
  Bytes keyHeader(kKeyLength);
  // The pattern has to go in before the fields, which overwrite bytes 0 to 13; bytes 14 to 56 keep
  // it.
  for (std::size_t i = 0; i < kKeyLength; ++i) keyHeader[i] = static_cast<std::uint8_t>(0xa0 + i);
  putText(keyHeader, 0, 12, keyHeaderText);
  putInt16(keyHeader, 12, indexRecordCount);
  key.push_back(keyHeader);

  Bytes ageHeader(kAgeLength);
  for (std::size_t i = 0; i < kAgeLength; ++i) ageHeader[i] = static_cast<std::uint8_t>(0x30 + i);
  putText(ageHeader, 0, 8, bucketCountText);
  putText(ageHeader, 16, 8, periodText);
  putText(ageHeader, 24, 8, flagText);
  age.push_back(ageHeader);
}

void AccountSet::addAccount(std::int16_t bucketRecordNumber) {
  // The header is already counted, so the first account is record 2 and its pattern counts up from
  // 14, wrapping at 256.
  const auto number = static_cast<std::uint8_t>(key.size() + 1);
  Bytes record(kKeyLength);
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    record[i] = static_cast<std::uint8_t>(number * 7 + i);
  }
  putText(record, 22, 32, "ACCOUNT " + std::to_string(number) + " \x8e\x99");
  putInt16(record, 54, bucketRecordNumber);
  key.push_back(record);
}

void AccountSet::addBucket(const std::array<MbfDouble, 12>& amounts) {
  Bytes record(kAgeLength);
  for (std::size_t s = 0; s < amounts.size(); ++s) {
    std::copy(amounts[s].bytes.begin(), amounts[s].bytes.end(), record.begin() + 8 * s);
  }
  age.push_back(record);
}

void AccountSet::addBucketTexts(const std::array<std::string_view, 12>& amounts) {
  std::array<MbfDouble, 12> values;
  for (std::size_t s = 0; s < amounts.size(); ++s) values[s] = amount(amounts[s]);
  addBucket(values);
}

MbfDouble AccountSet::periodTotal(std::size_t keyRecord) const {
  MbfDouble total;
  std::copy_n(key[keyRecord - 1].begin() + kPeriodTotalOffset, 8, total.bytes.begin());
  return total;
}

MbfDouble AccountSet::amountSlot(std::size_t ageRecord, int slot) const {
  MbfDouble value;
  std::copy_n(age[ageRecord - 1].begin() + 8 * (slot - 1), 8, value.bytes.begin());
  return value;
}

void AccountSet::setPeriodTotal(std::size_t keyRecord, const MbfDouble& total) {
  std::copy(total.bytes.begin(), total.bytes.end(),
            key[keyRecord - 1].begin() + kPeriodTotalOffset);
}

void AccountSet::setAmountSlot(std::size_t ageRecord, int slot, const MbfDouble& value) {
  std::copy(value.bytes.begin(), value.bytes.end(), age[ageRecord - 1].begin() + 8 * (slot - 1));
}

void AccountSet::setAgeHeaderField(int field, std::string_view text) {
  putText(age[0], 8 * static_cast<std::size_t>(field - 1), 8, text);
}

Bytes AccountSet::keyFile() const { return joined(key); }
Bytes AccountSet::ageFile() const { return joined(age); }

void AccountSet::write(const std::filesystem::path& directory, std::string_view baseName) const {
  writeBytes(directory / (std::string(baseName) + ".KEY"), keyFile());
  writeBytes(directory / (std::string(baseName) + ".AGE"), ageFile());
}

std::vector<Bytes> recordsOf(const Bytes& file, std::size_t length) {
  std::vector<Bytes> records;
  // The length must be above zero, as the offset advances by it. Padding as long as a record comes
  // back as a record of zeros: three KEY records padded to 256 bytes split into four.
  for (std::size_t offset = 0; offset + length <= file.size(); offset += length) {
    records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(offset),
                         file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  return records;
}

}  // namespace closeout::testing
