// Builds an account set (books/account_set.h) from readable values, as the other
// programs of the suite leave them: records one after another, each file filled
// with zero bytes to a whole number of 128-byte blocks. The fields the run does not
// read hold recognisable bytes, so a test sees whether the run carries them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "books/account_set.h"
#include "numbers/mbf_double.h"
#include "support/file_fixture.h"

namespace closeout::testing {

// An amount from its decimal text, as the suite reads numbers.
MbfDouble amount(std::string_view decimal);

// The headers of a set: the KEY header's field 1 text and index record count,
// and the AGE header's bucket record count, current period and flag as texts,
// each blank-filled to 8 bytes. Given by name: AccountSetBuilder({.indexRecordCount
// = 3, .bucketCountText = " 4", .periodText = " 2", .flagText = "U"}).
struct SetHeaders {
  std::string_view keyHeaderText = "";
  std::int16_t indexRecordCount = 1;
  std::string_view bucketCountText = " 1";
  std::string_view periodText = " 1";
  std::string_view flagText = "U";
};

class AccountSetBuilder {
 public:
  explicit AccountSetBuilder(const SetHeaders& headers);

  // An account record pointing at a bucket record; its other fields, the old
  // period total included, hold bytes made from its record number.
  void addAccount(std::int16_t bucketRecordNumber);
  // A bucket record with its twelve amount slots.
  void addBucket(const std::array<MbfDouble, 12>& amounts);
  void addBucketTexts(const std::array<std::string_view, 12>& amounts);

  // Record numbers count from 1, as in the files.
  std::size_t ageRecords() const { return set_.age.records.size() + 1; }
  MbfDouble periodTotal(std::size_t keyRecord) const;
  MbfDouble amountSlot(std::size_t ageRecord, int slot) const;
  void setPeriodTotal(std::size_t keyRecord, const MbfDouble& total);
  void setAmountSlot(std::size_t ageRecord, int slot, const MbfDouble& value);
  // An 8-byte AGE header field (1..12), blank-filled.
  void setAgeHeaderField(int field, std::string_view text);

  const AccountSet& set() const { return set_; }
  Bytes keyFile() const;
  Bytes ageFile() const;
  // BASE.KEY and BASE.AGE in the directory, through the host's file system.
  void write(const std::filesystem::path& directory, std::string_view baseName) const;

 private:
  AccountSet set_;
};

// The set BASE.KEY and BASE.AGE in a directory holds, read through the host's file system.
AccountSet readAccountSetIn(const std::filesystem::path& directory, std::string_view baseName);

}  // namespace closeout::testing
