// One file of an account set read in order, a large piece at a time: its
// header, each whole record after it, then the bytes past them, as readKeyFile
// and readAgeFile give them (books/account_set.h), with no more than one piece
// of the file in memory. A command that looks at each record once (a listing,
// a comparison, a digest of the figures) reads a set of any size in a few reads
// and a fixed amount of memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "host/host_file_system.h"

namespace closeout {

template <class Contents>
class SetFileReader {
 public:
  using Header = decltype(Contents::header);
  using Record = typename decltype(Contents::records)::value_type;
  // The most bytes one read asks for: a whole number of records within 64 KiB.
  static constexpr std::size_t kReadPiece =
      std::size_t{64} * 1024 / Contents::kRecordLength * Contents::kRecordLength;

  // Opens the file and reads its header. A missing file raises RunError 53
  // whose cause is an Open failure of the kind NotFound on its path; any other
  // host failure, here or later, raises the RunError the record-file layer
  // raises for it, the host failure as its cause.
  SetFileReader(HostFileSystem& host, const std::string& path);

  const Header& header() const { return header_; }
  // The file's length as the host gave it when it was opened.
  std::uint64_t length() const { return length_; }
  // How many records after the header the reader gives: every whole record of
  // the file up to the 32767th.
  std::uint64_t recordCount() const { return whole_ > 0 ? whole_ - 1 : 0; }
  // The next record, numbered from kFirstRecord; nullptr after the last. The
  // record stays valid until the next call.
  const Record* next();
  // The bytes past the last record, up to the format's largest file; once every
  // record has been read.
  ByteString tail();
  // Closes with the host: a failure raises RunError.
  void close();

 private:
  void readPiece(std::uint64_t firstRecord);

  std::unique_ptr<HostFile> file_;
  std::uint64_t length_ = 0;
  std::uint64_t whole_ = 0;  // the header included
  std::vector<std::uint8_t> piece_;
  std::uint64_t pieceFirst_ = 0;    // the record (from 0, the header) piece_ starts with
  std::uint64_t pieceRecords_ = 0;  // how many records piece_ holds
  std::uint64_t nextRecord_ = 1;    // from 0, the header
  Header header_{};
  Record record_{};
};

extern template class SetFileReader<KeyFileContents>;
extern template class SetFileReader<AgeFileContents>;
using KeyFileReader = SetFileReader<KeyFileContents>;
using AgeFileReader = SetFileReader<AgeFileContents>;

}  // namespace closeout
