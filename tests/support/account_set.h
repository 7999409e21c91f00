// Builds the KEY and AGE files of an account set from readable values, as the
// other programs of the suite leave them: records one after another, the file
// filled with zero bytes to a whole number of 128-byte blocks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/mbf_double.h"
#include "support/file_fixture.h"

namespace closeout::testing {

// An amount from its decimal text, as the suite reads numbers.
MbfDouble amount(std::string_view decimal);

struct AccountSet {
  static constexpr std::size_t kKeyLength = 57;
  static constexpr std::size_t kAgeLength = 96;
  static constexpr std::size_t kPeriodTotalOffset = 14;

  // Record 1 first.
  std::vector<Bytes> key;
  std::vector<Bytes> age;

  // A KEY header (field 1 text, index record count) and an AGE header (bucket
  // record count, current period and flag as texts, each blank-filled to 8 bytes);
  // the fields the run does not read hold recognisable bytes.
  AccountSet(std::string_view keyHeaderText, std::int16_t indexRecordCount,
             std::string_view bucketCountText, std::string_view periodText,
             std::string_view flagText);

  // An account record pointing at a bucket record; its other fields, the old
  // period total included, hold bytes made from its record number.
  void addAccount(std::int16_t bucketRecordNumber);
  // A bucket record with its twelve amount slots.
  void addBucket(const std::array<MbfDouble, 12>& amounts);
  void addBucketTexts(const std::array<std::string_view, 12>& amounts);

  MbfDouble periodTotal(std::size_t keyRecord) const;
  MbfDouble amountSlot(std::size_t ageRecord, int slot) const;
  void setPeriodTotal(std::size_t keyRecord, const MbfDouble& total);
  void setAmountSlot(std::size_t ageRecord, int slot, const MbfDouble& value);
  // Bytes of an 8-byte AGE header field (1..12).
  void setAgeHeaderField(int field, std::string_view text);

  Bytes keyFile() const;
  Bytes ageFile() const;
  void write(const std::filesystem::path& directory, std::string_view baseName) const;
};

// Splits a file into records of the given length; a trailing part shorter than a
// record (the zero bytes of the last block) is left out.
std::vector<Bytes> recordsOf(const Bytes& file, std::size_t length);

}  // namespace closeout::testing
