// A whole account set as a value: the KEY file and the AGE file, every field of
// every record, and whatever lies past each file's last whole record, so that a
// set read from the host and written back gives both files byte for byte, odd
// bytes, stale records and a file that ends mid-record included.
//
// Reading takes the file in large pieces (books/set_file_reader.h) and shows
// each record through the run's own field views, so a value shows each field as
// the run reads it. Writing puts each file's exact
// bytes on the host: a file written by another program may end mid-block, which
// a record write (it grows files by whole blocks) cannot reproduce.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "files/drive_map.h"
#include "host/host_file_system.h"
#include "numbers/mbf_double.h"

namespace closeout {

using ByteString = std::vector<std::uint8_t>;

// The bytes of one field of width N, whatever they are.
template <std::size_t N>
struct FieldBytes {
  std::array<std::uint8_t, N> bytes{};

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), N}; }
  // A left-justified store: the first N bytes of the text, blanks after a shorter one.
  static FieldBytes leftJustified(std::string_view text) {
    FieldBytes field;
    for (std::size_t i = 0; i < N; ++i) {
      field.bytes[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
    }
    return field;
  }

  friend bool operator==(const FieldBytes&, const FieldBytes&) = default;
};

// KEY record 1 (kKeyHeaderFields).
struct KeyHeader {
  // The header number, a number held as text.
  FieldBytes<keyHeaderField(KeyHeaderField::HeaderNumber).width> numberText;
  std::int16_t indexRecordCount = 0;  // N, the last account record
  FieldBytes<keyHeaderField(KeyHeaderField::OtherFields).width> otherBytes;  // carried

  // Field 1 as the run reads it: overflow where the run fails with error 6.
  NumberResult<std::int16_t> headerNumber() const { return headerInteger(numberText.text()); }

  friend bool operator==(const KeyHeader&, const KeyHeader&) = default;
};

// KEY records 2 onwards: the six fields (kKeyFields).
struct AccountRecord {
  FieldBytes<keyField(KeyField::KeyText).width> keyText;
  std::int16_t indexCount = 0;  // carried; the index record count only in record 1
  MbfDouble periodTotal;
  FieldBytes<keyField(KeyField::AccountText).width> accountText;
  std::int16_t bucketRecordNumber = 0;
  std::uint8_t lastByte = 0;

  // Whether the close-out rolls up this account (its bucket record is 3 or more).
  bool takesPart() const { return closeout::takesPart(bucketRecordNumber); }

  // Records are equal when their bytes are: two zeros of different bytes differ.
  friend bool operator==(const AccountRecord& a, const AccountRecord& b) {
    return a.keyText == b.keyText && a.indexCount == b.indexCount &&
           a.periodTotal.bytes == b.periodTotal.bytes && a.accountText == b.accountText &&
           a.bucketRecordNumber == b.bucketRecordNumber && a.lastByte == b.lastByte;
  }
};

using AgeFieldBytes = FieldBytes<kAgeFieldWidth>;

// AGE record 1 (kAgeHeaderFields).
struct AgeHeader {
  AgeFieldBytes bucketRecordCountText;       // field 1: P, a number held as text
  AgeFieldBytes field2;                      // carried
  AgeFieldBytes currentPeriodText;           // field 3: a number held as text
  AgeFieldBytes closeOutFlagField;           // field 4: the flag is its first byte
  std::array<AgeFieldBytes, 8> fields5To12;  // carried

  NumberResult<std::int16_t> bucketRecordCount() const {
    return headerInteger(bucketRecordCountText.text());
  }
  NumberResult<std::int16_t> currentPeriod() const {
    return headerInteger(currentPeriodText.text());
  }
  std::uint8_t closeOutFlag() const { return closeOutFlagField.bytes[0]; }
  bool closeOutDue() const { return closeout::closeOutDue(closeOutFlag()); }

  friend bool operator==(const AgeHeader&, const AgeHeader&) = default;
};

// AGE records 2 onwards: twelve amounts, the 8 bytes of each as they are (kBucketFields).
struct BucketRecord {
  std::array<MbfDouble, kAgeFields> amounts;

  // Slots count from 1 (amountSlot).
  const MbfDouble& amount(int slot) const { return amounts[static_cast<std::size_t>(slot - 1)]; }
  MbfDouble& amount(int slot) { return amounts[static_cast<std::size_t>(slot - 1)]; }

  // Records are equal when their bytes are: two zeros of different bytes differ.
  friend bool operator==(const BucketRecord& a, const BucketRecord& b) {
    for (std::size_t s = 0; s < a.amounts.size(); ++s) {
      if (a.amounts[s].bytes != b.amounts[s].bytes) return false;
    }
    return true;
  }
};

// One file of the set. Its bytes are its records, header first, then its tail,
// cut or filled with zero bytes to its length when one is set.
//
// As read from the host: the records are every whole record of the file (up to
// 32767, the most a record number reaches; bytes past those belong to the tail),
// the tail is the bytes past the last of them, and the length is the file's. A
// file shorter than one record has the header the run reads from it (zero bytes
// past the end of the file), no further records, an empty tail and its length.
template <class Header, class Record, std::uint16_t RecordLength>
struct RecordFileContents {
  static constexpr std::uint16_t kRecordLength = RecordLength;
  static constexpr std::int64_t kFirstRecord = kHeaderRecord + 1;

  Header header;
  // Record 2 first. Those up to the header's count are the ones the run visits;
  // any after them are carried.
  std::vector<Record> records;
  ByteString tail;
  std::optional<std::uint64_t> length;

  // The record number of records[index], and the record of a number when the
  // contents hold it.
  static constexpr std::int64_t recordNumber(std::size_t index) {
    return static_cast<std::int64_t>(index) + kFirstRecord;
  }
  const Record* record(std::int64_t number) const {
    if (number < kFirstRecord) return nullptr;
    const auto index = static_cast<std::uint64_t>(number - kFirstRecord);
    return index < records.size() ? &records[index] : nullptr;
  }
  // The bytes of the header, the records and the tail one after another, and the
  // file's length: `length` when set, else those bytes.
  std::uint64_t recordAndTailBytes() const {
    return (records.size() + 1) * std::uint64_t{RecordLength} + tail.size();
  }
  std::uint64_t fileLength() const { return length.value_or(recordAndTailBytes()); }

  friend bool operator==(const RecordFileContents&, const RecordFileContents&) = default;
};

using KeyFileContents = RecordFileContents<KeyHeader, AccountRecord, kKeyRecordLength>;
using AgeFileContents = RecordFileContents<AgeHeader, BucketRecord, kAgeRecordLength>;
static_assert(KeyFileContents::kFirstRecord == kFirstAccountRecord);
static_assert(AgeFileContents::kFirstRecord == kFirstBucketRecord);

// == compares values as they are held. Different values can give the same bytes
// (a length equal to that of the records and tail, zero bytes as tail or as whole
// records): compare keyFileBytes and ageFileBytes to compare files.
struct AccountSet {
  KeyFileContents key;
  AgeFileContents age;

  friend bool operator==(const AccountSet&, const AccountSet&) = default;
};

using KeyRecordBytes = std::array<std::uint8_t, kKeyRecordLength>;
using AgeRecordBytes = std::array<std::uint8_t, kAgeRecordLength>;

// The longest file of records of that length the format holds: 32767 records,
// the most a record number reaches, and a 128-byte block.
inline constexpr std::uint64_t kLastRecordNumber = 32767;
constexpr std::uint64_t largestFileLength(std::uint16_t recordLength) {
  return kLastRecordNumber * recordLength + OpenFile::kBlockSize;
}

// The bytes of one record as it lies in its file; kKeyHeaderFields, kKeyFields,
// kAgeHeaderFields and kBucketFields say where each field lies in them.
KeyRecordBytes recordBytes(const KeyHeader& header);
KeyRecordBytes recordBytes(const AccountRecord& account);
AgeRecordBytes recordBytes(const AgeHeader& header);
AgeRecordBytes recordBytes(const BucketRecord& bucket);

// A record's values from its bytes, through the run's field views as a read
// from the file gives them: recordBytes of the value gives the bytes back.
KeyHeader keyHeaderOf(KeyRecordBytes bytes);
AccountRecord accountRecordOf(KeyRecordBytes bytes);
AgeHeader ageHeaderOf(AgeRecordBytes bytes);
BucketRecord bucketRecordOf(AgeRecordBytes bytes);

// A bucket record as the run reads it: the bytes the AGE file holds of it, zero
// bytes for the rest. A record the file ends part way into is its bytes there and
// zero bytes after them; a record past the end of the file is all zero bytes.
BucketRecord bucketRecordAsRead(const AgeFileContents& age, std::int64_t number);
// How many bytes of that record the file holds: the record length for a whole
// record, fewer for the record the file ends in, 0 past its end (and for the
// header, record 1, which is no bucket record).
std::uint64_t bucketRecordBytesHeld(const AgeFileContents& age, std::int64_t number);

// The bytes of a file, as writeAccountSet puts them on the host.
ByteString keyFileBytes(const KeyFileContents& key);
ByteString ageFileBytes(const AgeFileContents& age);
// The same bytes written to an empty host file from its start, a piece of 64
// KiB at a time, never held whole; a host failure raises RunError as for a
// record file.
void writeFileBytes(HostFile& file, const KeyFileContents& key);
void writeFileBytes(HostFile& file, const AgeFileContents& age);

// Each file's length set to the end of the 128-byte block that holds the last byte
// of its records and tail, as the suite's programs leave the files they grow.
void endAtWholeBlocks(AccountSet& set);

// The host paths of the two files.
struct AccountSetPaths {
  std::string key;
  std::string age;
};

// Where the run finds the set of that data drive and base name: nullopt when the
// drive does not exist; RunError 52 when the names break the 8.3 name rules or
// name a device, as the run's opens do.
std::optional<AccountSetPaths> accountSetPaths(const DriveMap& drives, HostFileSystem& host,
                                               std::string_view dataDrive,
                                               std::string_view baseName);

// Reads both files whole, up to the format's largest file: the tail holds no byte
// past largestFileLength, the length is the file's own. A missing file raises
// RunError 53 whose cause is an Open failure of the kind NotFound on its path;
// any other host failure raises the RunError the record-file layer raises for
// it, the host failure as its cause.
AccountSet readAccountSet(HostFileSystem& host, const AccountSetPaths& paths);
KeyFileContents readKeyFile(HostFileSystem& host, const std::string& path);
AgeFileContents readAgeFile(HostFileSystem& host, const std::string& path);

// Creates each file in place of any file of that name and writes its bytes,
// flushed before it is closed. Host failures raise RunError as for a record file
// (61 when there is no space, ...), the host failure as the cause.
void writeAccountSet(HostFileSystem& host, const AccountSetPaths& paths, const AccountSet& set);
void writeKeyFile(HostFileSystem& host, const std::string& path, const KeyFileContents& key);
void writeAgeFile(HostFileSystem& host, const std::string& path, const AgeFileContents& age);

}  // namespace closeout
