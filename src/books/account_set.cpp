/*
 * Turns the key file and the age file of an account set into values and back into bytes. A read
 * takes the file's length, decodes record 0 as the header, walks the further whole records through
 * one reused buffer and ends with the loose bytes past them. A write lays each value into a zeroed
 * record image, then joins header, records and tail and cuts or zero-fills the result to the
 * length the contents carry. The put functions and the From functions work in pairs, so a field
 * changed in one must change in the other.
 */
#include "books/account_set.h"

#include <algorithm>
#include <limits>

#include "books/set_file_reader.h"
#include "files/disk_file_name.h"
#include "files/host_errors.h"
#include "files/record_file.h"
#include "files/run_error.h"

namespace closeout {
namespace {

constexpr std::uint64_t kBlock = OpenFile::kBlockSize;
static_assert(kLastRecordNumber == std::numeric_limits<std::int16_t>::max());

template <std::size_t N>
void copyField(const FieldView& view, FieldBytes<N>& field) {
  std::copy_n(view.bytes().begin(), N, field.bytes.begin());
}

// The bytes of KEY fields 3 to 6 of the header, one after another.
decltype(KeyHeader::otherBytes) otherHeaderBytes(const KeyRecord& view) {
  decltype(KeyHeader::otherBytes) bytes;
  auto next = bytes.bytes.begin();
  // putKeyHeader writes these bytes back as one run from the offset of PeriodTotal, so the order
  // here must be that of the fields in the record, with no gap between them.
  for (KeyField field : {KeyField::PeriodTotal, KeyField::AccountText, KeyField::BucketRecordNumber,
                         KeyField::LastByte}) {
    next = std::copy_n(view.field(field).bytes().begin(), keyField(field).width, next);
  }
  return bytes;
}

// Writes bytes into a record image at a field's offset.
class RecordImage {
 public:
  // Holds a view of the caller's record, not a copy, so an image passed by value still writes into
  // that record, which must outlive it.
  explicit RecordImage(std::span<std::uint8_t> record) : record_(record) {}

  void put(std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), record_.begin() + offset);
  }
  void put(const FieldLayout& field, std::span<const std::uint8_t> bytes) {
    put(field.offset, bytes.first(field.width));
  }
  void putInt16(const FieldLayout& field, std::int16_t value) { put(field, int16ToField(value)); }

 private:
  std::span<std::uint8_t> record_;
};

KeyHeader keyHeaderFrom(const KeyRecord& view) {
  KeyHeader header;
  copyField(view.field(KeyField::KeyText), header.numberText);
  header.indexRecordCount = view.indexRecordCount();
  header.otherBytes = otherHeaderBytes(view);
  return header;
}

AccountRecord accountFrom(const KeyRecord& view) {
  AccountRecord account;
  copyField(view.field(KeyField::KeyText), account.keyText);
  account.indexCount = int16Of(view.field(KeyField::IndexCount));
  account.periodTotal = view.periodTotal();
  copyField(view.field(KeyField::AccountText), account.accountText);
  account.bucketRecordNumber = view.bucketRecordNumber();
  account.lastByte = view.field(KeyField::LastByte).bytes()[0];
  return account;
}

AgeHeader ageHeaderFrom(const AgeRecord& view) {
  AgeHeader header;
  copyField(view.field(kBucketRecordCountField), header.bucketRecordCountText);
  copyField(view.field(2), header.field2);
  copyField(view.field(kCurrentPeriodField), header.currentPeriodText);
  copyField(view.field(kCloseOutFlagField), header.closeOutFlagField);
  for (std::size_t i = 0; i < header.fields5To12.size(); ++i) {
    copyField(view.field(static_cast<int>(i) + 5), header.fields5To12[i]);
  }
  return header;
}

BucketRecord bucketFrom(const AgeRecord& view) {
  BucketRecord bucket;
  for (int slot = 1; slot <= kAgeFields; ++slot) bucket.amount(slot) = view.amount(slot);
  return bucket;
}

void putKeyHeader(RecordImage image, const KeyHeader& header) {
  image.put(keyField(KeyField::KeyText), header.numberText.bytes);
  image.putInt16(keyField(KeyField::IndexCount), header.indexRecordCount);
  image.put(keyField(KeyField::PeriodTotal).offset, header.otherBytes.bytes);
}

void putAccount(RecordImage image, const AccountRecord& account) {
  image.put(keyField(KeyField::KeyText), account.keyText.bytes);
  image.putInt16(keyField(KeyField::IndexCount), account.indexCount);
  image.put(keyField(KeyField::PeriodTotal), account.periodTotal.bytes);
  image.put(keyField(KeyField::AccountText), account.accountText.bytes);
  image.putInt16(keyField(KeyField::BucketRecordNumber), account.bucketRecordNumber);
  image.put(keyField(KeyField::LastByte), std::span(&account.lastByte, 1));
}

void putAgeHeader(RecordImage image, const AgeHeader& header) {
  image.put(ageHeaderField(kBucketRecordCountField), header.bucketRecordCountText.bytes);
  image.put(ageHeaderField(2), header.field2.bytes);
  image.put(ageHeaderField(kCurrentPeriodField), header.currentPeriodText.bytes);
  image.put(ageHeaderField(kCloseOutFlagField), header.closeOutFlagField.bytes);
  for (std::size_t i = 0; i < header.fields5To12.size(); ++i) {
    image.put(ageHeaderField(static_cast<int>(i) + 5), header.fields5To12[i].bytes);
  }
}

void putBucket(RecordImage image, const BucketRecord& bucket) {
  for (int slot = 1; slot <= kAgeFields; ++slot)
    image.put(bucketField(slot), bucket.amount(slot).bytes);
}

template <class Contents>
ByteString fileBytes(const Contents& contents) {
  ByteString bytes;
  bytes.reserve(contents.recordAndTailBytes());
  auto append = [&bytes](const auto& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  };
  append(recordBytes(contents.header));
  for (const auto& record : contents.records) append(recordBytes(record));
  append(contents.tail);
  // resize works both ways: 300 bytes with a length of 512 gain 212 zero bytes, and with a length
  // of 200 lose their last 100. Without a length the file ends after the tail.
  if (contents.length) bytes.resize(*contents.length, 0);
  return bytes;
}

template <class Bytes, class Value, class Put>
Bytes recordOf(const Value& value, Put put) {
  // Starts from zeros, so record bytes that no field covers come out as zero.
  Bytes bytes{};
  put(RecordImage(bytes), value);
  return bytes;
}

// A value from a record image, through the views a read from the file maps.
template <class View, class Bytes, class From>
auto valueOf(Bytes bytes, From from) {
  View view;
  view.map(bytes);
  return from(view);
}

// Rounds up to a multiple of kBlock: a size that is already a multiple stays, and one byte more
// adds a whole block. Call this after the last change, since records added later would be cut off
// at the length set here.
template <class Contents>
void endAtWholeBlock(Contents& contents) {
  const std::uint64_t used = contents.recordAndTailBytes();
  contents.length = (used + kBlock - 1) / kBlock * kBlock;
}

std::unique_ptr<HostFile> openExisting(HostFileSystem& host, const std::string& path) {
  std::unique_ptr<HostFile> file = take(host.open(path, FileAccess::ReadOnly));
  // An open can succeed and yield no file; that becomes the run's file-not-found error, so callers
  // never get a null pointer.
  if (!file) {
    throw RunError(error::kFileNotFound,
                   HostFailure{HostOperation::Open, HostFailureKind::NotFound, path});
  }
  checkRegularFile(*file);
  return file;
}

// How a file's records become values: through the run's own field views.
template <class Contents>
struct Decoding;

template <>
struct Decoding<KeyFileContents> {
  using View = KeyRecord;
  static KeyHeader header(const KeyRecord& view) { return keyHeaderFrom(view); }
  static AccountRecord record(const KeyRecord& view) { return accountFrom(view); }
};

template <>
struct Decoding<AgeFileContents> {
  using View = AgeRecord;
  static AgeHeader header(const AgeRecord& view) { return ageHeaderFrom(view); }
  static BucketRecord record(const AgeRecord& view) { return bucketFrom(view); }
};

// The header, then every further whole record, then the bytes past them.
template <class Contents>
Contents readContents(HostFileSystem& host, const std::string& path) {
  SetFileReader<Contents> reader(host, path);
  Contents contents;
  // The length is kept beside the records so that a file shorter than its header record is written
  // back at its own size and not padded to a full record.
  contents.length = reader.length();
  contents.header = reader.header();
  contents.records.reserve(reader.recordCount());
  while (const auto* record = reader.next()) contents.records.push_back(*record);
  contents.tail = reader.tail();
  reader.close();
  return contents;
}

// The bytes fileBytes gives, written from offset 0 a piece at a time.
template <class Contents>
void writeContents(HostFile& file, const Contents& contents) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  const std::uint64_t length = contents.fileLength();
  ByteString piece;
  // Before an append the piece is shorter than kPiece, so the extra record length spares a
  // reallocation for header and records. A long tail can still make it grow.
  piece.reserve(kPiece + Contents::kRecordLength);
  std::uint64_t offset = 0;  // where the piece goes
  auto handOn = [&] {
    if (piece.empty()) return;
    check(file.writeAt(offset, piece));
    offset += piece.size();
    piece.clear();
  };
  // Bytes past the length are cut.
  auto append = [&](std::span<const std::uint8_t> bytes) {
    // The inner min keeps the unsigned subtraction from wrapping. With a length of 300 and 256
    // bytes already taken, the room is 44, so a record of 100 bytes gives its first 44 and later
    // ones give none.
    const std::uint64_t room = length - std::min(length, offset + piece.size());
    const auto taken = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(bytes.size(), room));
    piece.insert(piece.end(), bytes.begin(), bytes.begin() + taken);
    if (piece.size() >= kPiece) handOn();
  };
  append(recordBytes(contents.header));
  for (const auto& record : contents.records) append(recordBytes(record));
  append(contents.tail);
  // Zero bytes up to a length set beyond them.
  while (offset + piece.size() < length) {
    // Zeros come in steps of at most kPiece. With 100000 bytes to go and 1000 held, 65536 are
    // added and 66536 written; the last 34464 stay held for the handOn() after the loop.
    const std::uint64_t zeros = std::min<std::uint64_t>(kPiece, length - offset - piece.size());
    piece.resize(piece.size() + static_cast<std::size_t>(zeros), 0);
    if (piece.size() >= kPiece) handOn();
  }
  handOn();
}

// Flush and close are both checked, in that order, so that a write error the host reports late
// still raises instead of passing as a finished file.
template <class Contents>
void writeFile(HostFileSystem& host, const std::string& path, const Contents& contents) {
  std::unique_ptr<HostFile> file = take(host.create(path));
  checkRegularFile(*file);
  writeContents(*file, contents);
  check(file->flush());
  check(file->close());
}

}  // namespace

template <class Contents>
SetFileReader<Contents>::SetFileReader(HostFileSystem& host, const std::string& path)
    : file_(openExisting(host, path)) {
  constexpr std::uint16_t recordLength = Contents::kRecordLength;
  length_ = take(file_->length());
  whole_ = std::min(wholeRecords(length_, recordLength), kLastRecordNumber);
  // A file shorter than one record still has the header the run reads from it.
  const std::uint64_t records = std::max<std::uint64_t>(whole_, 1);
  piece_.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, records * recordLength)));
  readPiece(0);
  typename Decoding<Contents>::View view;
  view.map(std::span<std::uint8_t, recordLength>(piece_.data(), recordLength));
  header_ = Decoding<Contents>::header(view);
}

// Fills the buffer with whole records from `firstRecord`, which must be below the record count or
// the subtraction wraps. With room for 64 records and 100 in the file, the first piece holds 0 to
// 63 and the second, from 64, the other 36.
template <class Contents>
void SetFileReader<Contents>::readPiece(std::uint64_t firstRecord) {
  constexpr std::uint16_t recordLength = Contents::kRecordLength;
  const std::uint64_t records = std::max<std::uint64_t>(whole_, 1);
  pieceFirst_ = firstRecord;
  pieceRecords_ = std::min<std::uint64_t>(piece_.size() / recordLength, records - firstRecord);
  const std::span<std::uint8_t> into(piece_.data(), pieceRecords_ * recordLength);
  const std::size_t got = take(file_->readAt(firstRecord * recordLength, into));
  // Bytes past the end of the file (it may have shrunk since) read as zero bytes.
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
}

// Goes forward only. The result points at the reader's one record_, which the next call
// overwrites, so a caller that keeps a record must copy it. A file too short for its header gives
// nullptr at once.
template <class Contents>
const typename SetFileReader<Contents>::Record* SetFileReader<Contents>::next() {
  constexpr std::uint16_t recordLength = Contents::kRecordLength;
  if (nextRecord_ >= whole_) return nullptr;
  if (nextRecord_ >= pieceFirst_ + pieceRecords_) readPiece(nextRecord_);
  typename Decoding<Contents>::View view;
  view.map(std::span<std::uint8_t, recordLength>(
      piece_.data() + (nextRecord_ - pieceFirst_) * recordLength, recordLength));
  record_ = Decoding<Contents>::record(view);
  ++nextRecord_;
  return &record_;
}

// Reads straight from the file and leaves the buffer and the position of next() alone, so it can
// be called at any point before close().
template <class Contents>
ByteString SetFileReader<Contents>::tail() {
  constexpr std::uint16_t recordLength = Contents::kRecordLength;
  ByteString tail;
  const std::uint64_t tailStart = whole_ * recordLength;
  const std::uint64_t kept = std::min(length_, largestFileLength(recordLength));
  // With no whole record the bytes are already in the zero-filled header, and giving them again as
  // a tail would double them.
  if (whole_ > 0 && kept > tailStart) {
    tail.resize(kept - tailStart);
    tail.resize(take(file_->readAt(tailStart, tail)));
  }
  return tail;
}

template <class Contents>
void SetFileReader<Contents>::close() {
  check(file_->close());
}

// The member templates are defined in this file, so other files link to the instantiations listed
// here. A further contents type needs its line here and a Decoding of its own.
template class SetFileReader<KeyFileContents>;
template class SetFileReader<AgeFileContents>;

KeyRecordBytes recordBytes(const KeyHeader& header) {
  return recordOf<KeyRecordBytes>(header, putKeyHeader);
}

KeyRecordBytes recordBytes(const AccountRecord& account) {
  return recordOf<KeyRecordBytes>(account, putAccount);
}

AgeRecordBytes recordBytes(const AgeHeader& header) {
  return recordOf<AgeRecordBytes>(header, putAgeHeader);
}

AgeRecordBytes recordBytes(const BucketRecord& bucket) {
  return recordOf<AgeRecordBytes>(bucket, putBucket);
}

KeyHeader keyHeaderOf(KeyRecordBytes bytes) { return valueOf<KeyRecord>(bytes, keyHeaderFrom); }

AccountRecord accountRecordOf(KeyRecordBytes bytes) {
  return valueOf<KeyRecord>(bytes, accountFrom);
}

AgeHeader ageHeaderOf(AgeRecordBytes bytes) { return valueOf<AgeRecord>(bytes, ageHeaderFrom); }

BucketRecord bucketRecordOf(AgeRecordBytes bytes) { return valueOf<AgeRecord>(bytes, bucketFrom); }

// How many bytes of the record lie inside the file: 10 where the file ends 10 bytes into it, 0
// past the end. The length is compared before it is subtracted, since the unsigned difference
// would wrap.
std::uint64_t bucketRecordBytesHeld(const AgeFileContents& age, std::int64_t number) {
  if (number < AgeFileContents::kFirstRecord) return 0;
  const std::uint64_t start = static_cast<std::uint64_t>(number - kHeaderRecord) * kAgeRecordLength;
  const std::uint64_t length = age.fileLength();
  return length > start ? std::min<std::uint64_t>(length - start, kAgeRecordLength) : 0;
}

// Gives the record even where the file does not hold all of it: the image starts as zeros and only
// tail bytes inside the file replace them, so a record past the end is all zero bytes.
BucketRecord bucketRecordAsRead(const AgeFileContents& age, std::int64_t number) {
  if (const BucketRecord* whole = age.record(number)) return *whole;
  AgeRecordBytes bytes{};
  const std::uint64_t held = bucketRecordBytesHeld(age, number);
  if (held != 0) {
    // Past the whole records: the bytes of the tail, then the zero fill of a
    // length set beyond it.
    const std::uint64_t start =
        static_cast<std::uint64_t>(number - kHeaderRecord) * kAgeRecordLength;
    // The added 1 is the header. The subtraction below relies on the wanted record not starting
    // before the tail.
    const std::uint64_t tailStart = (age.records.size() + 1) * std::uint64_t{kAgeRecordLength};
    const std::uint64_t from = start - tailStart;
    if (from < age.tail.size()) {
      // With 40 bytes held and a tail of 10 from here on, 10 are copied and the other 30 stay
      // zero.
      const std::uint64_t count = std::min<std::uint64_t>(held, age.tail.size() - from);
      std::copy_n(age.tail.begin() + static_cast<std::ptrdiff_t>(from), count, bytes.begin());
    }
  }
  return bucketRecordOf(bytes);
}

ByteString keyFileBytes(const KeyFileContents& key) { return fileBytes(key); }

ByteString ageFileBytes(const AgeFileContents& age) { return fileBytes(age); }

void endAtWholeBlocks(AccountSet& set) {
  endAtWholeBlock(set.key);
  endAtWholeBlock(set.age);
}

std::optional<AccountSetPaths> accountSetPaths(const DriveMap& drives, HostFileSystem& host,
                                               std::string_view dataDrive,
                                               std::string_view baseName) {
  const DiskFileName key = DiskFileName::parse(accountFileName(dataDrive, baseName, kKeyExtension));
  const DiskFileName age = DiskFileName::parse(accountFileName(dataDrive, baseName, kAgeExtension));
  // This host has no devices to open.
  if (key.device) throw RunError(error::kBadFileNumber);
  std::optional<std::string> keyPath = drives.hostPath(key, host);
  std::optional<std::string> agePath = drives.hostPath(age, host);
  // Gives both paths or nothing, so a caller cannot go on with half a set.
  if (!keyPath || !agePath) return std::nullopt;
  return AccountSetPaths{std::move(*keyPath), std::move(*agePath)};
}

KeyFileContents readKeyFile(HostFileSystem& host, const std::string& path) {
  return readContents<KeyFileContents>(host, path);
}

AgeFileContents readAgeFile(HostFileSystem& host, const std::string& path) {
  return readContents<AgeFileContents>(host, path);
}

// The braces fix the order: the key file is read first, so when both are missing the error is the
// key file's.
AccountSet readAccountSet(HostFileSystem& host, const AccountSetPaths& paths) {
  return {readKeyFile(host, paths.key), readAgeFile(host, paths.age)};
}

void writeKeyFile(HostFileSystem& host, const std::string& path, const KeyFileContents& key) {
  writeFile(host, path, key);
}

void writeAgeFile(HostFileSystem& host, const std::string& path, const AgeFileContents& age) {
  writeFile(host, path, age);
}

// Writes into a file the caller has made and still owns; flushing and closing are left to the
// caller, which StagedFiles does in finish().
void writeFileBytes(HostFile& file, const KeyFileContents& key) { writeContents(file, key); }

void writeFileBytes(HostFile& file, const AgeFileContents& age) { writeContents(file, age); }

// The key file is complete and closed before the age file is created, so a failure in the second
// leaves the new key file in place.
void writeAccountSet(HostFileSystem& host, const AccountSetPaths& paths, const AccountSet& set) {
  writeKeyFile(host, paths.key, set.key);
  writeAgeFile(host, paths.age, set.age);
}

}  // namespace closeout
