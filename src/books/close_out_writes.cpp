#include "books/close_out_writes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "books/account_files.h"
#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "files/open_file.h"
#include "numbers/mbf_single.h"
#include "numbers/number_text.h"

namespace closeout {
namespace {

constexpr std::uint64_t kBlock = OpenFile::kBlockSize;
constexpr std::size_t kChunk = std::size_t{64} * 1024;
// The record numbers the 16-bit counters compare with, as they hold them.
constexpr auto kLastRecord = static_cast<std::int32_t>(kLastRecordNumber);

// Rounds up to a multiple of kBlock: 0 stays 0, an exact multiple stays as it is, and one byte
// more than a block gives two blocks.
std::uint64_t wholeBlocks(std::uint64_t length) { return (length + kBlock - 1) / kBlock * kBlock; }

// A file read at any offset, zero bytes past its end.
class Source {
 public:
  explicit Source(HostFile& file) : file_(file) {}

  // Takes the length once, and read relies on it. Before this call length_ is 0, so any read would
  // give nothing but zero bytes.
  HostStatus open() {
    HostResult<std::uint64_t> length = file_.length();
    if (!length.ok()) return length.status();
    length_ = length.value();
    return {};
  }
  std::uint64_t length() const { return length_; }

  HostStatus read(std::uint64_t offset, std::span<std::uint8_t> into) {
    // Zeros go in first, so the part past the end of the file, or past a short read, holds zeros
    // and not bytes from an earlier chunk. A read wholly past the end succeeds.
    std::fill(into.begin(), into.end(), std::uint8_t{0});
    if (offset >= length_) return {};
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), length_ - offset));
    HostResult<std::size_t> got = file_.readAt(offset, into.first(wanted));
    return got.status();
  }

 private:
  HostFile& file_;
  std::uint64_t length_ = 0;
};

std::int16_t int16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The low byte comes first and the result is signed: bytes FF 7F give 32767, and FF FF give -1.
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8U));
}

std::string_view textAt(std::span<const std::uint8_t> bytes, const FieldLayout& field) {
  // The view points into the caller's record and copies nothing, so the record must outlive it.
  return {reinterpret_cast<const char*>(bytes.data()) + field.offset, field.width};
}

// The close-out of a set, as far as the bytes it writes go.
struct CloseOutOfSet {
  std::int32_t lastAccount = 0;  // accounts 2..lastAccount are visited
  PeriodSlots rollUp{};
  bool clears = false;  // the roll-up ends, and the clearing runs
  std::int32_t lastBucket = 0;
  std::array<int, kAmountGroups> cleared{};  // 0: none
  bool writesHeader = false;
  AgeRecordBytes headerBefore{};
  AgeRecordBytes headerAfter{};
};

void storeLeft(AgeRecordBytes& record, const FieldLayout& field, std::string_view text) {
  // Fills the whole field: shorter text is padded with blanks on the right, and longer text is cut
  // at the field's width. No old characters remain after the new text.
  for (std::size_t i = 0; i < field.width; ++i) {
    record[field.offset + i] =
        i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
}

class MixCheck {
 public:
  MixCheck(SetFiles books, SetFiles before)
      : booksKey_(books.key), booksAge_(books.age), key_(before.key), age_(before.age) {}

  HostResult<bool> run() {
    for (Source* source : {&booksKey_, &booksAge_, &key_, &age_}) {
      if (HostStatus status = source->open(); !status.ok()) return status.failure();
    }
    std::optional<bool> planned;
    if (HostStatus status = plan(planned); !status.ok()) return status.failure();
    // A set that was not due has no close-out to be part of, so even books equal to the earlier
    // copy give false here.
    if (!planned) return false;
    // A close-out that stops before its first write can only have left the files as they were.
    if (!*planned) return sameBytes();

    AgeRecordBytes header{};
    if (HostStatus status = booksAge_.read(0, header); !status.ok()) return status.failure();
    // The header is matched as a whole record, either old or new. A byte-by-byte test would also
    // accept a header that is half of each.
    if (header != closeOut_.headerBefore &&
        !(closeOut_.writesHeader && header == closeOut_.headerAfter)) {
      return false;
    }
    // The lengths are settled before the contents, because compare walks only the length of the
    // books' file and would not notice missing bytes at the end.
    if (!lengthFits(booksKey_.length(), key_.length(), keyLengthAfter_) ||
        !lengthFits(booksAge_.length(), age_.length(), ageLengthAfter_)) {
      return false;
    }
    HostResult<bool> keyFits = compare(booksKey_, key_, 0, &MixCheck::keyByteWritten);
    if (!keyFits.ok() || !keyFits.value()) return keyFits;
    // The header was compared whole above; the bucket records follow it.
    return compare(booksAge_, age_, std::uint64_t(kFirstBucketRecord - 1) * kAgeRecordLength,
                   &MixCheck::ageByteWritten);
  }

 private:
  // Sets `planned` to nullopt when the set is not due, false when its close-out
  // stops before it writes anything, true otherwise.
  HostStatus plan(std::optional<bool>& planned) {
    KeyRecordBytes keyHeader{};
    if (HostStatus status = key_.read(0, keyHeader); !status.ok()) return status;
    if (HostStatus status = age_.read(0, closeOut_.headerBefore); !status.ok()) return status;
    const AgeRecordBytes& header = closeOut_.headerBefore;
    if (!closeOutDue(header[ageHeaderField(kCloseOutFlagField).offset])) return {};
    planned = false;
    // A header number that overflows stops the run as it reads the headers.
    NumberResult<std::int16_t> keyNumber =
        headerInteger(textAt(keyHeader, keyHeaderField(KeyHeaderField::HeaderNumber)));
    NumberResult<std::int16_t> buckets =
        headerInteger(textAt(header, ageHeaderField(kBucketRecordCountField)));
    NumberResult<std::int16_t> period =
        headerInteger(textAt(header, ageHeaderField(kCurrentPeriodField)));
    if (keyNumber.overflow || buckets.overflow || period.overflow) return {};
    const std::int16_t accounts = int16At(keyHeader, keyField(KeyField::IndexCount).offset);
    const std::optional<PeriodSlots> rollUp = selectPeriodSlots(periodOfRollUp(period.value));
    if (!rollUp) {
      // The first account that takes part stops the roll-up before it writes.
      HostResult<bool> takes = anyAccountTakesPart(accounts);
      if (!takes.ok()) return takes.status();
      if (takes.value()) return {};
    }
    closeOut_.rollUp = rollUp.value_or(PeriodSlots{});
    closeOut_.lastAccount = accounts;
    // Past record 32767 the 16-bit counter wraps and the roll-up fails.
    closeOut_.clears = accounts < kLastRecord;
    closeOut_.lastBucket = closeOut_.clears ? buckets.value : 0;
    const std::optional<PeriodSlots> clearing =
        selectPeriodSlots(nextPeriod(periodOfRollUp(period.value)));
    // A next period without slots stops the clearing before its first write.
    if (!clearing && closeOut_.lastBucket >= kFirstBucketRecord) return {};
    planned = true;
    if (clearing) closeOut_.cleared = clearing->slots;
    closeOut_.writesHeader = closeOut_.clears && buckets.value < kLastRecord;
    closeOut_.headerAfter = header;
    const MbfDouble periodValue =
        MbfSingle::fromInt16(nextPeriod(periodOfRollUp(period.value))).widen();
    storeLeft(closeOut_.headerAfter, ageHeaderField(kCurrentPeriodField),
              numberText(periodValue, NumberKind::Integer).view());
    storeLeft(closeOut_.headerAfter, ageHeaderField(kCloseOutFlagField), kCloseOutDone);

    keyLengthAfter_ = wholeBlocks(key_.length());
    std::uint64_t ageEnd = closeOut_.writesHeader ? kAgeRecordLength : 0;
    if (closeOut_.lastBucket >= kFirstBucketRecord) {
      ageEnd =
          std::max<std::uint64_t>(ageEnd, std::uint64_t(closeOut_.lastBucket) * kAgeRecordLength);
    }
    ageLengthAfter_ = std::max(age_.length(), wholeBlocks(ageEnd));
    return {};
  }

  HostResult<bool> anyAccountTakesPart(std::int16_t accounts) {
    for (std::int32_t record = kFirstAccountRecord; record <= accounts; ++record) {
      const std::uint64_t at = std::uint64_t(record - 1) * kKeyRecordLength;
      if (at >= key_.length()) break;  // the records past the end read as zeros
      KeyRecordBytes account{};
      if (HostStatus status = key_.read(at, account); !status.ok()) return status.failure();
      if (takesPart(int16At(account, keyField(KeyField::BucketRecordNumber).offset))) return true;
    }
    return false;
  }

  static bool lengthFits(std::uint64_t length, std::uint64_t before, std::uint64_t after) {
    // Accepts the old length, or a growth that ends on a block boundary and not beyond `after`. A
    // length shorter than before is refused.
    return length == before || (length >= before && length <= after && length % kBlock == 0);
  }

  HostResult<bool> sameBytes() {
    if (booksKey_.length() != key_.length() || booksAge_.length() != age_.length()) return false;
    HostResult<bool> key = compare(booksKey_, key_, 0, &MixCheck::nothingWritten);
    if (!key.ok() || !key.value()) return key;
    return compare(booksAge_, age_, 0, &MixCheck::nothingWritten);
  }

  // Whether the close-out writes the byte at an offset of the file.
  using Written = bool (MixCheck::*)(std::uint64_t at, std::uint8_t byte);

  // Every byte of `books` from `from` on is the byte of `before` or one `written` allows.
  HostResult<bool> compare(Source& books, Source& before, std::uint64_t from, Written written) {
    booksChunk_.resize(kChunk);
    beforeChunk_.resize(kChunk);
    // Where the books have grown past the earlier file, the earlier side reads as zeros, so the
    // added bytes must be zero or bytes the close-out writes.
    for (std::uint64_t at = from; at < books.length(); at += kChunk) {
      const auto size =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, books.length() - at));
      std::span<std::uint8_t> mine = std::span(booksChunk_).first(size);
      std::span<std::uint8_t> theirs = std::span(beforeChunk_).first(size);
      if (HostStatus status = books.read(at, mine); !status.ok()) return status.failure();
      if (HostStatus status = before.read(at, theirs); !status.ok()) return status.failure();
      for (std::size_t i = 0; i < size; ++i) {
        // The callback is asked only about bytes that differ, so records the close-out has not
        // reached pass without computing their totals.
        if (mine[i] != theirs[i] && !(this->*written)(at + i, mine[i])) {
          // A callback can answer only yes or no. A read that failed inside it must surface as a
          // failure, not as books that do not match.
          if (readFailure_) return *readFailure_;
          return false;
        }
      }
    }
    return true;
  }

  bool nothingWritten(std::uint64_t /*at*/, std::uint8_t /*byte*/) { return false; }

  // Turns the file offset into a record number counting from 1 and an offset within the record.
  // Only the period total field of a visited account can differ, and then only by the exact byte
  // of the computed total.
  bool keyByteWritten(std::uint64_t at, std::uint8_t byte) {
    const auto record = static_cast<std::int32_t>(at / kKeyRecordLength + 1);
    const auto offset = static_cast<std::uint16_t>(at % kKeyRecordLength);
    const FieldLayout& total = keyField(KeyField::PeriodTotal);
    if (record < kFirstAccountRecord || record > closeOut_.lastAccount) return false;
    if (offset < total.offset || offset >= total.offset + total.width) return false;
    // One cached total is enough because compare walks the file forwards. totalRecord_ starts at
    // 0, a number no record has, so the first question is computed.
    if (record != totalRecord_) {
      totalRecord_ = record;
      totalWritten_ = periodTotalOf(record);
    }
    return totalWritten_ && totalWritten_->bytes[offset - total.offset] == byte;
  }

  // The period total the close-out writes into the account record, nullopt when it
  // writes none (the account takes no part) or cannot read what it needs; a
  // failing read is kept in readFailure_ for the comparison to return.
  std::optional<MbfDouble> periodTotalOf(std::int32_t record) {
    KeyRecordBytes account{};
    if (HostStatus status = key_.read(std::uint64_t(record - 1) * kKeyRecordLength, account);
        !status.ok()) {
      readFailure_ = status.failure();
      return std::nullopt;
    }
    const std::int16_t bucket = int16At(account, keyField(KeyField::BucketRecordNumber).offset);
    if (!takesPart(bucket)) return std::nullopt;
    // The amounts come from the earlier age file, because the bucket records in the books may
    // already have been cleared.
    AgeRecordBytes amountsRecord{};
    if (HostStatus status = age_.read(std::uint64_t(bucket - 1) * kAgeRecordLength, amountsRecord);
        !status.ok()) {
      readFailure_ = status.failure();
      return std::nullopt;
    }
    BucketAmounts amounts{};
    for (std::size_t s = 0; s < amounts.size(); ++s) {
      amounts[s] = MbfDouble::fromField(
          std::span(amountsRecord).subspan(kBucketFields[s].offset).first<8>());
    }
    // The cleaned amounts cannot overflow the total (books/close_out_rules.h).
    return periodTotal(amounts, closeOut_.rollUp).value;
  }

  // A difference is accepted only in the cleared slots of records up to lastBucket, and only as
  // the matching byte of kZeroCleared.
  bool ageByteWritten(std::uint64_t at, std::uint8_t byte) {
    const auto record = static_cast<std::int32_t>(at / kAgeRecordLength + 1);
    const auto offset = static_cast<std::uint16_t>(at % kAgeRecordLength);
    // The comparison starts at the first bucket record.
    if (record > closeOut_.lastBucket) return false;
    // An offset below kAgeFieldWidth is slot 1; the offset kAgeFieldWidth itself is byte 0 of slot
    // 2.
    const int slot = offset / kAgeFieldWidth + 1;
    if (std::find(closeOut_.cleared.begin(), closeOut_.cleared.end(), slot) ==
        closeOut_.cleared.end()) {
      return false;
    }
    return kZeroCleared.bytes[offset % kAgeFieldWidth] == byte;
  }

  Source booksKey_;
  Source booksAge_;
  Source key_;
  Source age_;
  CloseOutOfSet closeOut_;
  std::uint64_t keyLengthAfter_ = 0;
  std::uint64_t ageLengthAfter_ = 0;
  std::int32_t totalRecord_ = 0;
  std::optional<MbfDouble> totalWritten_;
  // Set by periodTotalOf and read by compare; empty means that a refused byte is a real
  // difference.
  std::optional<HostFailure> readFailure_;
  std::vector<std::uint8_t> booksChunk_;
  std::vector<std::uint8_t> beforeChunk_;
};

}  // namespace

// True also when the books still equal the earlier copy of a due set, or when the close-out was
// completed. The first pair is the books, the second the copy from before.
HostResult<bool> holdsPartOfCloseOut(SetFiles books, SetFiles before) {
  return MixCheck(books, before).run();
}

CloseOutReach closeOutReach(std::uint64_t keyLength, std::uint64_t ageLength,
                            std::int16_t bucketRecords) {
  const auto ageRecords = static_cast<std::uint64_t>(std::max<std::int16_t>(bucketRecords, 1));
  return {wholeBlocks(keyLength + kKeyRecordLength - 1),
          std::max(ageLength, wholeBlocks(ageRecords * kAgeRecordLength))};
}

}  // namespace closeout
