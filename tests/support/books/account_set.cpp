/*
 * Assembles an account set in memory, headers first and then one record per add call, and turns it
 * into bytes or files on request. The constructor and the add calls change how long the files are,
 * so they finish with endAtWholeBlocks; the setters overwrite fields of fixed size and leave the
 * fill alone. Adding is therefore order-free between accounts and buckets, but within each kind
 * the order of the calls decides the record numbers.
 */
#include "support/account_set.h"

#include <string>

#include "numbers/parse_number.h"

namespace closeout::testing {
namespace {

// Bytes seed, seed + 1, ... for the fields of a record that the run carries.
template <std::size_t N>
FieldBytes<N> countingBytes(std::size_t seed) {
  FieldBytes<N> field;
  // The cast keeps the low eight bits, so the count wraps: seed 254 gives 254, 255, 0, 1.
  for (std::size_t i = 0; i < N; ++i) field.bytes[i] = static_cast<std::uint8_t>(seed + i);
  return field;
}

std::int16_t int16Of(const FieldBytes<2>& field) { return int16FromField(field.bytes); }

MbfDouble numberOf(const FieldBytes<8>& field) { return MbfDouble{field.bytes}; }

AccountSetPaths pathsIn(const std::filesystem::path& directory, std::string_view baseName) {
  // The extensions bring their own dot: ACME becomes ACME.KEY and ACME.AGE.
  return {(directory / (std::string(baseName) + std::string(kKeyExtension))).string(),
          (directory / (std::string(baseName) + std::string(kAgeExtension))).string()};
}

}  // namespace

MbfDouble amount(std::string_view decimal) { return parseNumber(decimal).value; }

AccountSetBuilder::AccountSetBuilder(const SetHeaders& headers) {
  // The names bind by position, in the order SetHeaders declares its fields; reordering that
  // struct alone would silently swap the texts.
  const auto& [keyHeaderText, indexRecordCount, bucketCountText, periodText, flagText] = headers;
  // Every byte of a header counts up from a base, byte 0 first; the fields the run
  // reads are then stored over it.
  constexpr std::size_t kKeyBase = 0xa0;
  KeyHeader& key = set_.key.header;
  key.numberText = FieldBytes<12>::leftJustified(keyHeaderText);
  key.indexRecordCount = indexRecordCount;
  // The fields before these take 12 + 2 bytes, so the first of the 43 is 0xa0 + 14 = 0xae, and 14
  // + 43 fills the 57-byte record.
  key.otherBytes = countingBytes<43>(kKeyBase + keyField(KeyField::PeriodTotal).offset);

  constexpr std::size_t kAgeBase = 0x30;
  AgeHeader& age = set_.age.header;
  age.bucketRecordCountText = FieldBytes<8>::leftJustified(bucketCountText);
  age.field2 = countingBytes<8>(kAgeBase + 8);
  age.currentPeriodText = FieldBytes<8>::leftJustified(periodText);
  age.closeOutFlagField = FieldBytes<8>::leftJustified(flagText);
  for (std::size_t f = 0; f < age.fields5To12.size(); ++f) {
    // Index 0 is field 5, at byte 32, and starts with 0x50; index 7 is field 12, at byte 88, and
    // starts with 0x88.
    age.fields5To12[f] = countingBytes<8>(kAgeBase + 32 + 8 * f);
  }
  endAtWholeBlocks(set_);
}

void AccountSetBuilder::addAccount(std::int16_t bucketRecordNumber) {
  // Byte i of record r counts up from 7 * r, as if the whole record were filled so.
  const std::size_t seed = 7 * (set_.key.records.size() + 2);
  // The header is record 1, so the first account is record 2 with seed 14, and its period total at
  // offset 14 holds the bytes 28 to 35.
  auto at = [seed](KeyField field) { return seed + keyField(field).offset; };
  AccountRecord account;
  account.keyText = countingBytes<12>(at(KeyField::KeyText));
  account.indexCount = int16Of(countingBytes<2>(at(KeyField::IndexCount)));
  account.periodTotal = numberOf(countingBytes<8>(at(KeyField::PeriodTotal)));
  account.accountText = FieldBytes<32>::leftJustified(
      "ACCOUNT " + std::to_string(set_.key.records.size() + 2) + " \x8e\x99");
  // Stored unchecked, so an account may point at a bucket that is added later or not at all.
  account.bucketRecordNumber = bucketRecordNumber;
  account.lastByte = static_cast<std::uint8_t>(at(KeyField::LastByte));
  // Comes after the seed and the account text, since both take the record number from the size
  // before the push.
  set_.key.records.push_back(account);
  endAtWholeBlocks(set_);
}

void AccountSetBuilder::addBucket(const std::array<MbfDouble, 12>& amounts) {
  set_.age.records.push_back(BucketRecord{amounts});
  endAtWholeBlocks(set_);
}

void AccountSetBuilder::addBucketTexts(const std::array<std::string_view, 12>& amounts) {
  std::array<MbfDouble, 12> values;
  for (std::size_t s = 0; s < amounts.size(); ++s) values[s] = amount(amounts[s]);
  addBucket(values);
}

MbfDouble AccountSetBuilder::periodTotal(std::size_t keyRecord) const {
  // Record 2 is element 0. For record 0 or 1 the unsigned subtraction wraps to a huge index, and
  // at() throws.
  return set_.key.records.at(keyRecord - 2).periodTotal;
}

MbfDouble AccountSetBuilder::amountSlot(std::size_t ageRecord, int slot) const {
  return set_.age.records.at(ageRecord - 2).amount(slot);
}

void AccountSetBuilder::setPeriodTotal(std::size_t keyRecord, const MbfDouble& total) {
  set_.key.records.at(keyRecord - 2).periodTotal = total;
}

void AccountSetBuilder::setAmountSlot(std::size_t ageRecord, int slot, const MbfDouble& value) {
  set_.age.records.at(ageRecord - 2).amount(slot) = value;
}

void AccountSetBuilder::setAgeHeaderField(int field, std::string_view text) {
  AgeHeader& header = set_.age.header;
  const FieldBytes<8> bytes = FieldBytes<8>::leftJustified(text);
  switch (field) {
    case kBucketRecordCountField:
      header.bucketRecordCountText = bytes;
      break;
    case 2:
      header.field2 = bytes;
      break;
    case kCurrentPeriodField:
      header.currentPeriodText = bytes;
      break;
    case kCloseOutFlagField:
      header.closeOutFlagField = bytes;
      break;
    default:
      // Field 5 is element 0 and field 12 element 7; a number outside 1 to 12 makes at() throw.
      header.fields5To12.at(static_cast<std::size_t>(field - 5)) = bytes;
  }
}

Bytes AccountSetBuilder::keyFile() const { return keyFileBytes(set_.key); }
Bytes AccountSetBuilder::ageFile() const { return ageFileBytes(set_.age); }

void AccountSetBuilder::write(const std::filesystem::path& directory,
                              std::string_view baseName) const {
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  writeAccountSet(*host, pathsIn(directory, baseName), set_);
}

AccountSet readAccountSetIn(const std::filesystem::path& directory, std::string_view baseName) {
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  return readAccountSet(*host, pathsIn(directory, baseName));
}

}  // namespace closeout::testing
